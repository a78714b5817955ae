/*
 * Checks the sysfs GPIO and LED functions by the exact bytes they write, the flags they open with,
 * their return codes and the text they print. Each test starts with GPIO 61 exported as an output
 * and an empty event log, and calls go through to a model that keeps levels, directions, edges and
 * triggers. Two kinds of failure are kept apart: a file that cannot be opened prints a perror line
 * with a tag, while a refused read or write returns -1 silently. The last tests cover gpio_setup
 * and gpio_dismiss, which combine the single steps.
 */
#include "BoardFixture.h"
#include "GPIOcontrol.h"

#include <fcntl.h>

#include <cerrno>
#include <functional>

namespace sim {
namespace {

using namespace std::string_literals;

class GpioControlTest : public BoardTest {
protected:
    // Prepares pin 61 directly on the model, then clears the log so that events().front() is the
    // first access made by the call under test.
    void SetUp() override {
        board.sysfs.exportPin("61");
        board.sysfs.setDirection(61, "out");
        board.access.clearEvents();
    }
};

// One call with the file it should write and the bytes expected there.
struct WriteCase {
    const char* name;
    std::function<int()> call;
    const char* path;
    // Held as a std::string because most of the writes include a terminating zero byte: "out\0"s
    // is four bytes long, whereas a plain C string would compare as three.
    std::string bytes;
};

TEST_F(GpioControlTest, EachCallWritesItsExactBytes) {
    char rising[] = "rising";
    const WriteCase cases[] = {
        {"export", [] { return gpio_export(60); }, "/sys/class/gpio/export", "60"},
        {"unexport", [] { return gpio_unexport(61); }, "/sys/class/gpio/unexport", "61"},
        {"out", [] { return gpio_set_dir(61, 1); }, "/sys/class/gpio/gpio61/direction", "out\0"s},
        {"direction 2 is in", [] { return gpio_set_dir(61, 2); },
         "/sys/class/gpio/gpio61/direction", "in\0"s},
        {"value 5 is 1", [] { return gpio_set_value(61, 5); }, "/sys/class/gpio/gpio61/value",
         "1\0"s},
        {"value 0", [] { return gpio_set_value(61, 0); }, "/sys/class/gpio/gpio61/value", "0\0"s},
        {"edge", [&] { return gpio_set_edge(61, rising); }, "/sys/class/gpio/gpio61/edge",
         "rising\0"s},
        {"led 3 none", [] { return led_set_trigger(3, "none"); },
         "/sys/class/leds/beaglebone:green:usr3/trigger", "none\0"s},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs again for each case, because the unexport case removes pin 61 and later cases need
        // it. It also empties the log, so each case sees just its own write.
        SetUp();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(writesTo(c.path), std::vector<std::string>{c.bytes});
        // The first event is the open, whose argument is the flag word.
        EXPECT_EQ(board.access.events().front().argument, O_WRONLY);
    }
    EXPECT_EQ(board.sysfs.ledTrigger(3), "none");
}

TEST_F(GpioControlTest, TheModelKeepsWhatWasWritten) {
    char both[] = "both";
    ASSERT_EQ(gpio_set_value(61, 1), 0);
    EXPECT_EQ(board.sysfs.level(61), 1);
    ASSERT_EQ(gpio_set_edge(61, both), 0);
    EXPECT_EQ(board.sysfs.pin(61)->edge, "both");
    ASSERT_EQ(gpio_export(115), 0);
    ASSERT_EQ(gpio_set_dir(115, 0), 0);
    board.sysfs.driveInput(115, 1);
    // Starts at a value that a GPIO never reads as, so the check for 1 proves that the call stored
    // something.
    unsigned value = 7;
    // Drops the export and direction accesses, leaving the open made by gpio_get_value as the
    // first event.
    board.access.clearEvents();
    EXPECT_EQ(gpio_get_value(115, &value), 0);
    EXPECT_EQ(board.access.events().front().argument, O_RDONLY);
    EXPECT_EQ(value, 1u);
    board.sysfs.driveInput(115, 0);
    EXPECT_EQ(gpio_get_value(115, &value), 0);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(gpio_unexport(115), 0);
    EXPECT_FALSE(board.sysfs.exported(115));
}

TEST_F(GpioControlTest, KernelRefusalsAreMinusOneWithoutPerror) {
    char sideways[] = "sideways";
    // One capture spans the whole group, so a perror from any of these calls would fail the final
    // comparison.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpio_export(61), -1);   // already exported
    EXPECT_EQ(gpio_unexport(62), -1); // not exported: the open succeeds, the write fails
    EXPECT_EQ(gpio_set_edge(61, sideways), -1);
    EXPECT_EQ(led_set_trigger(3, "no-such-trigger"), -1);
    // Turns the pin into an input, which is what makes the model refuse the value write that
    // follows.
    gpio_set_dir(61, 0);
    EXPECT_EQ(gpio_set_value(61, 1), -1); // an input's value cannot be written
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(GpioControlTest, FailedOpensPerrorTheirTagAndReturnTheOpenResult) {
    char none[] = "none";
    unsigned value = 7;
    // The tag is the perror prefix expected from the call.
    struct OpenCase {
        std::function<int()> call;
        const char* tag;
    };
    // GPIO 62 is not exported, so its files do not exist.
    const OpenCase cases[] = {
        {[] { return gpio_set_dir(62, 1); }, "gpio/direction"},
        {[] { return gpio_set_value(62, 1); }, "gpio/set-value"},
        {[&] { return gpio_get_value(62, &value); }, "gpio/get-value"},
        {[&] { return gpio_set_edge(62, none); }, "gpio/set-edge"},
        {[] { return gpio_fd_open(62, O_RDONLY); }, "gpio/fd_open"},
        {[] { return led_set_trigger(4, "none"); }, "gpio/led-set-trigger"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.tag);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(c.tag) + ": No such file or directory\n");
    }
    // The failed gpio_get_value left the caller's variable alone.
    EXPECT_EQ(value, 7u);

    // The export and unexport files exist whatever pins are exported, so their open failures have
    // to be injected.
    board.access.injectFault(DeviceOp::Open, "/sys/class/gpio/export", EACCES);
    board.access.injectFault(DeviceOp::Open, "/sys/class/gpio/unexport", EACCES);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpio_export(70), -1);
    EXPECT_EQ(gpio_unexport(61), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "gpio/export: Permission denied\ngpio/export: Permission denied\n");
}

TEST_F(GpioControlTest, DescriptorCallsReadAndWriteAtTheCurrentPosition) {
    int fd = gpio_fd_open(61, O_RDWR);
    ASSERT_GE(fd, 0);
    // gpio_fd_open adds O_NONBLOCK to the flags its caller passes.
    EXPECT_EQ(board.access.events().front().argument, O_RDWR | O_NONBLOCK);
    // A nonzero value such as 3 is written as "1".
    EXPECT_EQ(gpio_write(fd, 3), 0);
    EXPECT_EQ(board.sysfs.level(61), 1);
    unsigned value = 7;
    EXPECT_EQ(gpio_read(fd, &value), 0);
    EXPECT_EQ(value, 1u);
    // The first read consumed the contents, and gpio_read does not seek back. A caller that polls
    // through one descriptor has to rewind it or open the file again; on failure the old value
    // stays in place.
    EXPECT_EQ(gpio_read(fd, &value), -1); // end of file: no repositioning
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(gpio_fd_close(fd), 0);
    EXPECT_EQ(writesTo("/sys/class/gpio/gpio61/value"), std::vector<std::string>{"1\0"s});

    fd = gpio_fd_open(61, O_WRONLY);
    // The descriptor is write-only, so the read fails; further down, a read-only descriptor fails
    // the write in the same way.
    EXPECT_EQ(gpio_read(fd, &value), -1);
    board.access.injectFault(DeviceOp::Write, "/sys/class/gpio/gpio61/value", EIO);
    EXPECT_EQ(gpio_write(fd, 0), -1);
    gpio_fd_close(fd);
    fd = gpio_fd_open(61, O_RDONLY);
    EXPECT_EQ(gpio_write(fd, 0), -1);
    gpio_fd_close(fd);
    // Catches a descriptor left open by any of the three rounds above.
    EXPECT_EQ(board.access.openFiles(), 0u);
}

TEST_F(GpioControlTest, DismissClosesAndUnexportsAndAlwaysSucceeds) {
    int fd = gpio_fd_open(61, O_RDWR);
    EXPECT_EQ(gpio_dismiss(fd, 61), 0);
    EXPECT_FALSE(board.sysfs.exported(61));
    EXPECT_EQ(board.access.openFiles(), 0u);

    board.access.injectFault(DeviceOp::Open, "/sys/class/gpio/unexport", ENOENT);
    testing::internal::CaptureStderr();
    // Neither the invalid descriptor nor the failed unexport changes the result, so a caller
    // learns of the trouble from stderr alone.
    EXPECT_EQ(gpio_dismiss(-1, 61), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gpio/export: No such file or directory\n");
}

TEST_F(GpioControlTest, SetupExportsSetsDirectionAndOpensTheValue) {
    int fd = gpio_setup(115, 0);
    ASSERT_GE(fd, 0);
    // Opening the value file is the last step of gpio_setup, so its event is at the back of the
    // log. It is checked before gpio_read adds another.
    const DeviceEvent& valueOpen = board.access.events().back();
    EXPECT_EQ(valueOpen.path, "/sys/class/gpio/gpio115/value");
    EXPECT_EQ(valueOpen.argument, O_RDWR | O_NONBLOCK);
    EXPECT_EQ(writesTo("/sys/class/gpio/export"), std::vector<std::string>{"115"});
    // The direction is written with its terminating zero, while the pin number above goes out
    // without one.
    EXPECT_EQ(writesTo("/sys/class/gpio/gpio115/direction"), std::vector<std::string>{"in\0"s});
    EXPECT_FALSE(board.sysfs.pin(115)->output);
    board.sysfs.driveInput(115, 1);
    unsigned value = 0;
    EXPECT_EQ(gpio_read(fd, &value), 0);
    EXPECT_EQ(value, 1u);
    gpio_fd_close(fd);
}

TEST_F(GpioControlTest, SetupFailuresPrintTheirLine) {
    // Each case breaks one step of gpio_setup. The stdout text comes from the setup step itself
    // and the stderr text from perror, so a step that opens its file but fails to write leaves
    // stderr empty.
    struct SetupCase {
        const char* name;
        std::function<void()> arrange;
        const char* stdoutText;
        const char* stderrText;
    };
    const SetupCase cases[] = {
        {"export cannot open",
         [&] { board.access.injectFault(DeviceOp::Open, "/sys/class/gpio/export", EACCES); },
         "Unable to export GPIO input pin\n", "gpio/export: Permission denied\n"},
        {"already exported", [&] { board.sysfs.exportPin("20"); },
         "Unable to export GPIO input pin\n", ""},
        {"direction cannot open",
         [&] {
             board.access.injectFault(DeviceOp::Open, "/sys/class/gpio/gpio20/direction", EACCES);
         },
         "Unable to set GPIO input direction\n", "gpio/direction: Permission denied\n"},
        {"direction write fails",
         [&] {
             board.access.injectFault(DeviceOp::Write, "/sys/class/gpio/gpio20/direction", EIO);
         },
         "Unable to set GPIO input direction\n", ""},
        {"value cannot open",
         [&] { board.access.injectFault(DeviceOp::Open, "/sys/class/gpio/gpio20/value", EACCES); },
         "", "gpio/fd_open: Permission denied\n"},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns pin 20 to the unexported state left undefined by the previous case. It has to
        // come before arrange(), which in one case exports the pin on purpose.
        board.sysfs.unexportPin("20");
        c.arrange();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(gpio_setup(20, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
    }
}

} // namespace
} // namespace sim
