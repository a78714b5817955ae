/* Linux GPIO lines and the board's user LEDs through the kernel's sysfs files.
 *
 * Used at start-up and shutdown to claim, drive and release lines (amplifier mute, the lines
 * the PRU program drives, user LED 3) and by effects. Each call opens its file, makes one
 * write or read and closes it again, except the descriptor-based ones. Main thread or any
 * non-real-time thread: every call blocks in the file system.
 *
 * Results: 0 on success, -1 on failure; when the file cannot be opened, perror() names the
 * call's tag and the negative result of the open is returned. */
#ifndef QUELL_CORE_DRIVERS_GPI_OCONTROL_H
#define QUELL_CORE_DRIVERS_GPI_OCONTROL_H

int gpio_export(unsigned gpio);
int gpio_unexport(unsigned gpio);
/* direction 1 selects "out", anything else "in". */
int gpio_set_dir(unsigned gpio, int direction);
int gpio_set_value(unsigned gpio, int value);
/* Stores 0 or 1 in *value; -1 without touching *value when no byte could be read. */
int gpio_get_value(unsigned gpio, unsigned* value);
/* edge is one of the kernel's selections: "none", "rising", "falling", "both". */
int gpio_set_edge(unsigned gpio, char* edge);
/* Opens the value file with flags plus O_NONBLOCK and returns the descriptor. */
int gpio_fd_open(unsigned gpio, int flags);
int gpio_fd_close(int fd);
/* Reads one byte at the descriptor's current position. */
int gpio_read(int fd, unsigned* value);
int gpio_write(int fd, int value);
/* Closes fd and unexports gpio; always 0. */
int gpio_dismiss(int fd, unsigned gpio);
int led_set_trigger(unsigned led, const char* trigger);
/* Exports gpio, sets its direction and returns an open read-write value descriptor. */
int gpio_setup(unsigned gpio, int direction);

#endif
