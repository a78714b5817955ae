/*
 * Answers file operations on GPIO and LED paths from state held in memory. A caller checks owns()
 * first, then open() maps the path to an AttributeFile built from two callbacks, one producing
 * text and one consuming it. The callbacks look pins up by number in the shared maps on every
 * call, so all open files of a pin see the same state at once. They also hold a pointer to the
 * SysfsGpio, which must therefore outlive the files it opened.
 */
#include "devfiles/SysfsGpio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace sim {

namespace {

constexpr char kGpioRoot[] = "/sys/class/gpio/";
// Stops just before the LED's digit, so what follows the prefix starts with the number open()
// parses.
constexpr char kLedRoot[] = "/sys/class/leds/beaglebone:green:usr";
constexpr const char* kLedTriggers[] = {"none",    "mmc0",       "mmc1",      "timer",
                                        "oneshot", "heartbeat",  "backlight", "gpio",
                                        "cpu0",    "default-on", "transient"};
constexpr const char* kEdges[] = {"none", "rising", "falling", "both"};

// The trigger file reads as every trigger with the current one in brackets.
std::string triggerList(const std::string& current) {
    std::string list;
    for (const char* trigger : kLedTriggers) {
        // With "mmc0" current the text begins "none [mmc0] mmc1". The separator goes before each
        // name but the first.
        list += list.empty() ? "" : " ";
        list += current == trigger ? "[" + current + "]" : std::string(trigger);
    }
    return list + "\n";
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// A decimal number as kstrtouint takes it; -1 for anything else.
int parseNumber(const std::string& text) {
    // Nine digits at most keeps the value within int, so atoi cannot overflow: 999999999 passes,
    // any ten-digit text is refused.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return atoi(text.c_str());
}

// "gpio61/value" → 61 and "value"; false for any other shape.
bool splitPinPath(const std::string& rest, int* gpio, std::string* file) {
    size_t slash = rest.find('/');
    // The prefix check guarantees at least four characters before the slash, so the length slash -
    // 4 cannot wrap. "gpio/value" gives an empty number, which parseNumber turns into -1.
    if (!startsWith(rest, "gpio") || slash == std::string::npos)
        return false;
    *gpio = parseNumber(rest.substr(4, slash - 4));
    *file = rest.substr(slash + 1);
    return *gpio >= 0;
}

// A sysfs attribute: reads show the current text from the file position on, each write is
// handed whole to the store function.
class AttributeFile : public DeviceFile {
public:
    AttributeFile(std::function<std::string()> show, std::function<int(const std::string&)> store)
        : show_(std::move(show)), store_(std::move(store)) {}

    ssize_t read(void* buffer, size_t count) override {
        if (!show_)
            return -EIO;
        std::string text = show_();
        // The text is rebuilt on each read and may have shrunk since the last one, for example
        // from "falling" to "none". Testing this first keeps the unsigned subtraction below from
        // wrapping.
        if (position_ >= text.size())
            return 0;
        size_t n = std::min(count, text.size() - position_);
        memcpy(buffer, text.data() + position_, n);
        position_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const void* buffer, size_t count) override {
        if (!store_)
            return -EIO;
        int result = store_(textUpToTerminator(buffer, count));
        // Success reports the full count, even if the store function saw a shorter text, so a
        // caller does not take it for a partial write.
        return result < 0 ? result : static_cast<ssize_t>(count);
    }

private:
    std::function<std::string()> show_;
    std::function<int(const std::string&)> store_;
    size_t position_ = 0;
};

} // namespace

bool SysfsGpio::owns(const std::string& path) const {
    return startsWith(path, kGpioRoot) || startsWith(path, kLedRoot);
}

const SysfsGpio::Pin* SysfsGpio::pin(int gpio) const {
    auto it = pins_.find(gpio);
    return it == pins_.end() ? nullptr : &it->second;
}

int SysfsGpio::level(int gpio) const {
    const Pin* p = pin(gpio);
    // Only an exported output uses its written level. An input or unexported pin falls through to
    // the driven level, which is stored apart from the pins and so survives export and unexport; a
    // line never driven reads 0.
    if (p && p->output)
        return p->outputLevel;
    auto it = inputLevels_.find(gpio);
    return it == inputLevels_.end() ? 0 : it->second;
}

int SysfsGpio::exportPin(const std::string& text) {
    int gpio = parseNumber(text);
    if (gpio < 0 || gpio >= kGpioCount)
        return -EINVAL;
    if (exported(gpio))
        return -EBUSY;
    // A new export starts as an input with level 0 and edge "none", whatever the pin was before
    // its last unexport.
    pins_[gpio] = Pin{};
    return 0;
}

int SysfsGpio::unexportPin(const std::string& text) {
    int gpio = parseNumber(text);
    if (gpio < 0 || !exported(gpio))
        return -EINVAL;
    pins_.erase(gpio);
    return 0;
}

int SysfsGpio::setDirection(int gpio, const std::string& text) {
    auto it = pins_.find(gpio);
    if (it == pins_.end())
        return -ENODEV;
    Pin& p = it->second;
    if (text == "in") {
        p.output = false;
    } else if (text == "out" || text == "low" || text == "high") {
        p.output = true;
        // Plain "out" also sets the level to 0, like "low", even if the pin was already a high
        // output. "in" leaves the stored level alone.
        p.outputLevel = text == "high";
    } else {
        return -EINVAL;
    }
    return 0;
}

int SysfsGpio::setValue(int gpio, const std::string& text) {
    auto it = pins_.find(gpio);
    if (it == pins_.end())
        return -ENODEV;
    // Direction is tested before the text is parsed, so even malformed text written to an input
    // gives EPERM.
    if (!it->second.output)
        return -EPERM;
    char* end = nullptr;
    // Base 0 accepts decimal, octal and 0x forms, and any nonzero number means high: "0x10" stores
    // 1, "00" stores 0.
    long value = strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        return -EINVAL;
    it->second.outputLevel = value != 0;
    return 0;
}

int SysfsGpio::setEdge(int gpio, const std::string& text) {
    auto it = pins_.find(gpio);
    if (it == pins_.end())
        return -ENODEV;
    for (const char* edge : kEdges) {
        // The whole text must match, so "rising" followed by a newline is refused here.
        if (text == edge) {
            it->second.edge = text;
            return 0;
        }
    }
    return -EINVAL;
}

int SysfsGpio::setLedTrigger(int led, const std::string& text) {
    for (const char* trigger : kLedTriggers) {
        if (text == trigger) {
            // at() throws for an LED outside the array; open() has checked the range, but a direct
            // caller must pass 0 to 3.
            ledTriggers_.at(led) = text;
            return 0;
        }
    }
    return -EINVAL;
}

// The error is set to ENOENT before any path is examined and stays so on success, so the returned
// pointer alone tells whether the open worked. The path must be one owns() accepts, because the
// prefix is cut off by length.
std::unique_ptr<DeviceFile> SysfsGpio::open(const std::string& path, int, int* error) {
    using Store = std::function<int(const std::string&)>;
    auto file = [](std::function<std::string()> show, Store store) {
        return std::make_unique<AttributeFile>(std::move(show), std::move(store));
    };
    *error = ENOENT;
    if (startsWith(path, kLedRoot)) {
        std::string rest = path.substr(strlen(kLedRoot));
        size_t slash = rest.find('/');
        // For "2/trigger" the slash is at 1 and the LED is 2.
        int led = parseNumber(rest.substr(0, slash));
        if (led < 0 || led >= kLedCount || slash == std::string::npos ||
            rest.substr(slash + 1) != "trigger")
            return nullptr;
        return file([this, led] { return triggerList(ledTriggers_[led]); },
                    [this, led](const std::string& t) { return setLedTrigger(led, t); });
    }
    std::string rest = path.substr(strlen(kGpioRoot));
    // The null show function makes reads of this file fail with EIO.
    if (rest == "export")
        return file(nullptr, [this](const std::string& t) { return exportPin(t); });
    if (rest == "unexport")
        return file(nullptr, [this](const std::string& t) { return unexportPin(t); });
    int gpio;
    std::string name;
    // The order matters: gpio is only set once splitPinPath has run past its shape check.
    if (!splitPinPath(rest, &gpio, &name) || !exported(gpio))
        return nullptr;
    // Once the pin is unexported, its open files read empty and refuse writes with ENODEV.
    auto show = [this, gpio](std::string (*text)(const Pin&)) -> std::function<std::string()> {
        // The pin is found again on each read rather than kept as a pointer, which would dangle
        // after unexportPin erases the entry.
        return [this, gpio, text] {
            const Pin* p = pin(gpio);
            return p ? text(*p) : std::string();
        };
    };
    if (name == "direction")
        return file(show([](const Pin& p) { return std::string(p.output ? "out\n" : "in\n"); }),
                    [this, gpio](const std::string& t) { return setDirection(gpio, t); });
    if (name == "value")
        return file(
            [this, gpio] {
                // Export is tested first because level() also answers for pins that are not
                // exported.
                return std::string(!exported(gpio) ? "" : level(gpio) ? "1" : "0");
            },
            [this, gpio](const std::string& t) { return setValue(gpio, t); });
    if (name == "edge")
        return file(show([](const Pin& p) { return p.edge + "\n"; }),
                    [this, gpio](const std::string& t) { return setEdge(gpio, t); });
    return nullptr;
}

} // namespace sim
