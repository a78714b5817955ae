/*
 * Collects a Faust DSP's controls and decides which board channel each one follows. While the DSP
 * describes its interface, declare parks channel metadata by zone in pending_, and add moves it
 * into named_ beside the new entry in controls_, so both vectors share one index. Once every
 * control is in, assign runs two passes: assignNamed honours the explicit channels, then the
 * remaining sliders and entries take the free analog inputs in order. A non-empty string is the
 * reason the controls do not fit.
 */
#include "ControlMap.h"

#include <cstdlib>

namespace tarn::faust {

namespace {

// A channel number as metadata gives it: digits only; -1 if it is not one.
int channelNumber(const std::string& text) {
    // The limit of four digits keeps atoi within int: "9999" converts, while "12345" gives -1 like
    // any other malformed text.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(text.c_str());
}

// Sliders and bargraphs share the key "analog"; the control's kind decides whether the number
// means an input or an output.
const char* keyFor(Control::Kind kind) {
    return kind == Control::kDigitalIn ? "digital" : "analog";
}

} // namespace

void ControlMap::declare(FAUSTFLOAT* zone, const char* key, const char* value) {
    const std::string k = key;
    // Metadata without a zone belongs to no control and is dropped, as are other keys. A second
    // channel declared for the same zone replaces the first.
    if (zone && (k == "analog" || k == "digital"))
        pending_[zone] = Channel{k, value};
}

void ControlMap::add(Control::Kind kind, const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min,
                     FAUSTFLOAT max) {
    controls_.push_back(Control{kind, label, zone, min, max, -1});
    Channel named;
    if (auto found = pending_.find(zone); found != pending_.end()) {
        named = found->second;
        // Removed once used, so a later control on the same zone does not inherit the channel.
        pending_.erase(found);
    }
    // Pushed even when empty, to keep named_ in step with controls_.
    named_.push_back(named);
}

void ControlMap::addButton(const char* label, FAUSTFLOAT* zone) {
    add(Control::kDigitalIn, label, zone, 0, 1);
}
void ControlMap::addCheckButton(const char* label, FAUSTFLOAT* zone) {
    add(Control::kDigitalIn, label, zone, 0, 1);
}
void ControlMap::addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT min,
                                   FAUSTFLOAT max, FAUSTFLOAT) {
    add(Control::kAnalogIn, label, zone, min, max);
}
void ControlMap::addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT,
                                     FAUSTFLOAT min, FAUSTFLOAT max, FAUSTFLOAT) {
    add(Control::kAnalogIn, label, zone, min, max);
}
void ControlMap::addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT min,
                             FAUSTFLOAT max, FAUSTFLOAT) {
    add(Control::kAnalogIn, label, zone, min, max);
}
void ControlMap::addHorizontalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min,
                                       FAUSTFLOAT max) {
    add(Control::kAnalogOut, label, zone, min, max);
}
void ControlMap::addVerticalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min,
                                     FAUSTFLOAT max) {
    add(Control::kAnalogOut, label, zone, min, max);
}

// The controls that name their channel; the analog inputs they name go to `taken`.
std::string ControlMap::assignNamed(unsigned analogInputs, unsigned analogOutputs,
                                    unsigned digitalLines, std::set<int>& taken) {
    for (size_t i = 0; i < controls_.size(); ++i) {
        Control& c = controls_[i];
        const Channel& named = named_[i];
        if (named.key.empty())
            continue;
        const char* key = keyFor(c.kind);
        // Tested before the board's counts, so a button marked [analog:2] is an error even on a
        // board without digital lines.
        if (named.key != key)
            return "Faust control '" + c.label + "': [" + named.key + ":...] does not apply to " +
                   (c.kind == Control::kDigitalIn ? "a button" : "this control") + "; use [" + key +
                   ":N]";
        const unsigned count = c.kind == Control::kAnalogIn    ? analogInputs
                               : c.kind == Control::kAnalogOut ? analogOutputs
                                                               : digitalLines;
        // The effect is not offered this kind of channel, so the control stays at -1 and its
        // number is not checked.
        if (count == 0)
            continue;
        const int channel = channelNumber(named.value);
        // With 8 inputs, "7" is accepted and "8" is refused as outside 0 to 7.
        if (channel < 0 || unsigned(channel) >= count)
            return "Faust control '" + c.label + "': [" + key + ":" + named.value +
                   "] is not one of the " + std::to_string(count) + " " +
                   (c.kind == Control::kAnalogIn    ? "analog inputs"
                    : c.kind == Control::kAnalogOut ? "analog outputs"
                                                    : "digital lines") +
                   " (0 to " + std::to_string(count - 1) + ")";
        // Several controls may name the same channel, and each of them then follows it.
        c.channel = channel;
        if (c.kind == Control::kAnalogIn)
            taken.insert(channel);
    }
    return "";
}

std::string ControlMap::assign(unsigned analogInputs, unsigned analogOutputs,
                               unsigned digitalLines) {
    // Named channels are gathered first, so that a control listed later can still reserve its
    // input. Three sliders, the second marked [analog:0], get inputs 1, 0 and 2.
    std::set<int> taken;
    // Without analog inputs the pass below would fail on its first slider, so the empty string is
    // returned here and the sliders keep their values.
    if (std::string error = assignNamed(analogInputs, analogOutputs, digitalLines, taken);
        !error.empty() || analogInputs == 0)
        return error;
    int next = 0;
    for (size_t i = 0; i < controls_.size(); ++i) {
        Control& c = controls_[i];
        if (c.kind != Control::kAnalogIn || !named_[i].key.empty())
            continue;
        while (taken.count(next))
            ++next;
        // With 2 inputs and three unnamed sliders, the third arrives with next at 2 and is
        // refused.
        if (unsigned(next) >= analogInputs)
            return "Faust control '" + c.label + "': no analog input left for it (the board has " +
                   std::to_string(analogInputs) + "); give it [analog:N]";
        c.channel = next++;
    }
    return "";
}

} // namespace tarn::faust
