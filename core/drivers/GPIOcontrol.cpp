/*
 * Drives GPIO lines and LED triggers by writing short strings to sysfs files and reading single
 * characters back. The path-based setters all end in one helper that opens, writes once and
 * closes, so they hold no state between calls. A pin has to be exported before its direction, edge
 * or value file can be opened. Descriptor-based calls work on a value file that the caller keeps
 * open and must close.
 */
#include "GPIOcontrol.h"

#include "DeviceAccess.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kPathLength = 128;
constexpr char kExportPath[] = "/sys/class/gpio/export";
constexpr char kUnexportPath[] = "/sys/class/gpio/unexport";
constexpr char kPinFileFormat[] = "/sys/class/gpio/gpio%d/%s";
constexpr char kLedTriggerFormat[] = "/sys/class/leds/beaglebone:green:usr%d/trigger";
constexpr char kExportTag[] = "gpio/export";

// Holds the path in its own buffer, so gpio 60 with "value" gives /sys/class/gpio/gpio60/value.
// Callers pass the text of a temporary, which lives until the end of the full expression and so
// outlasts the call that uses it.
struct PinPath {
    char text[kPathLength];
    PinPath(unsigned gpio, const char* file) {
        snprintf(text, sizeof text, kPinFileFormat, static_cast<int>(gpio), file);
    }
};

/* One open, one write of exactly `length` bytes, one close. */
int writeFile(const char* path, const void* bytes, size_t length, const char* tag) {
    int fd = tarn::device::open(path, O_WRONLY);
    if (fd < 0) {
        perror(tag);
        return fd;
    }
    ssize_t written = tarn::device::write(fd, bytes, length);
    tarn::device::close(fd);
    // A short write counts as failure, the same as an error from the write itself; neither is
    // printed here.
    return written == static_cast<ssize_t>(length) ? 0 : -1;
}

/* The kernel parses the number itself: it is written without a terminating NUL. */
int writeNumber(const char* path, unsigned gpio) {
    char text[16];
    int length = snprintf(text, sizeof text, "%d", static_cast<int>(gpio));
    return writeFile(path, text, static_cast<size_t>(length), kExportTag);
}

int writeText(const char* path, const char* text, const char* tag) {
    // The terminating NUL is sent too, so "out" goes as 4 bytes, unlike the numbers above.
    return writeFile(path, text, strlen(text) + 1, tag);
}

const char* valueText(int value) {
    return value ? "1" : "0";
}

int readValue(int fd, unsigned* value) {
    char level;
    // End of file returns 0 bytes and fails here as well, before the caller's value is touched.
    if (tarn::device::read(fd, &level, 1) != 1)
        return -1;
    *value = level == '0' ? 0 : 1;
    return 0;
}

} // namespace

int gpio_export(unsigned gpio) {
    return writeNumber(kExportPath, gpio);
}

int gpio_unexport(unsigned gpio) {
    return writeNumber(kUnexportPath, gpio);
}

int gpio_set_dir(unsigned gpio, int direction) {
    return writeText(PinPath(gpio, "direction").text, direction == 1 ? "out" : "in",
                     "gpio/direction");
}

int gpio_set_value(unsigned gpio, int value) {
    return writeText(PinPath(gpio, "value").text, valueText(value), "gpio/set-value");
}

int gpio_get_value(unsigned gpio, unsigned* value) {
    int fd = tarn::device::open(PinPath(gpio, "value").text, O_RDONLY);
    if (fd < 0) {
        perror("gpio/get-value");
        return fd;
    }
    int result = readValue(fd, value);
    tarn::device::close(fd);
    return result;
}

int gpio_set_edge(unsigned gpio, char* edge) {
    return writeText(PinPath(gpio, "edge").text, edge, "gpio/set-edge");
}

int gpio_fd_open(unsigned gpio, int flags) {
    int fd = tarn::device::open(PinPath(gpio, "value").text, flags | O_NONBLOCK);
    if (fd < 0)
        perror("gpio/fd_open");
    return fd;
}

int gpio_fd_close(int fd) {
    return tarn::device::close(fd);
}

int gpio_read(int fd, unsigned* value) {
    return readValue(fd, value);
}

int gpio_write(int fd, int value) {
    const char* text = valueText(value);
    // Counts the NUL, as the path-based setter does: either level is a 2-byte write.
    size_t length = strlen(text) + 1;
    return tarn::device::write(fd, text, length) == static_cast<ssize_t>(length) ? 0 : -1;
}

int gpio_dismiss(int fd, unsigned gpio) {
    tarn::device::close(fd);
    gpio_unexport(gpio);
    return 0;
}

int led_set_trigger(unsigned led, const char* trigger) {
    char path[kPathLength];
    snprintf(path, sizeof path, kLedTriggerFormat, static_cast<int>(led));
    return writeText(path, trigger, "gpio/led-set-trigger");
}

int gpio_setup(unsigned gpio, int direction) {
    // An open failure has already been reported by perror; a failed write (a pin that is
    // already exported, say) only by the line below.
    if (gpio_export(gpio) < 0) {
        printf("Unable to export GPIO input pin\n");
        return -1;
    }
    if (gpio_set_dir(gpio, direction) < 0) {
        printf("Unable to set GPIO input direction\n");
        return -1;
    }
    // The caller owns this descriptor, and gpio_dismiss both closes it and unexports the pin.
    return gpio_fd_open(gpio, O_RDWR);
}
