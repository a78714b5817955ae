// The simulated board's analog-input file: any text. A file is either refused naming its
// line, or gives settings ordered by time with channels 0 to 7, levels 0 to 1 and times
// finite and not negative, each channel's times not decreasing.
#include "FuzzSupport.h"
#include "board/AnalogScript.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<sim::AnalogSetting> settings;
    std::string error;
    if (!sim::parseAnalogScript(text, settings, error)) {
        fuzz::require(error.rfind("line ", 0) == 0, "a refusal names its line");
        return 0;
    }
    double last[sim::kAnalogInputs] = {};
    for (size_t i = 0; i < settings.size(); ++i) {
        const sim::AnalogSetting& s = settings[i];
        fuzz::require(s.channel < sim::kAnalogInputs, "channel 0 to 7");
        fuzz::require(s.value >= 0.0 && s.value <= 1.0, "level 0 to 1");
        fuzz::require(std::isfinite(s.seconds) && s.seconds >= 0.0, "time finite, not negative");
        fuzz::require(i == 0 || settings[i - 1].seconds <= s.seconds, "ordered by time");
        fuzz::require(s.seconds >= last[s.channel], "a channel's times do not decrease");
        last[s.channel] = s.seconds;
        uint16_t code = sim::analogCode(s.value);
        fuzz::require(s.value < 1.0 || code == 65535, "full scale gives the largest code");
    }
    return 0;
}
