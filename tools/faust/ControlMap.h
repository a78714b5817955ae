// The board's side of a Faust DSP's controls: collected from the DSP's buildUserInterface with
// their metadata, then given the analog inputs, digital lines and analog outputs they follow.
//
//   slider or number entry   [analog:N] reads analog input N; without it, the next analog input
//                            that no control names (0, 1, ... in the order the DSP lists them)
//   button or checkbox       [digital:N] reads digital line N; without it, it keeps its value
//   bargraph                 [analog:N] writes analog output N; without it, nothing
#ifndef QUELL_TOOLS_FAUST_CONTROL_MAP_H
#define QUELL_TOOLS_FAUST_CONTROL_MAP_H

#include <TarnFaust.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn::faust {

struct Control {
    enum Kind { kAnalogIn, kDigitalIn, kAnalogOut } kind;
    std::string label;
    FAUSTFLOAT* zone;
    FAUSTFLOAT min, max;
    int channel; // -1 while not assigned, and for a control that follows nothing
};

class ControlMap : public UI {
public:
    // Gives every control its channel on a board with these counts (0 for what the effect is
    // not offered: those controls then keep their values). Returns an empty string, or why
    // the controls do not fit the board.
    std::string assign(unsigned analogInputs, unsigned analogOutputs, unsigned digitalLines);
    const std::vector<Control>& controls() const { return controls_; }

    void openTabBox(const char*) override {}
    void openHorizontalBox(const char*) override {}
    void openVerticalBox(const char*) override {}
    void closeBox() override {}
    void addButton(const char* label, FAUSTFLOAT* zone) override;
    void addCheckButton(const char* label, FAUSTFLOAT* zone) override;
    void addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min,
                           FAUSTFLOAT max, FAUSTFLOAT step) override;
    void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min,
                             FAUSTFLOAT max, FAUSTFLOAT step) override;
    void addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min,
                     FAUSTFLOAT max, FAUSTFLOAT step) override;
    void addHorizontalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min,
                               FAUSTFLOAT max) override;
    void addVerticalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min,
                             FAUSTFLOAT max) override;
    void addSoundfile(const char*, const char*, Soundfile**) override {}
    void declare(FAUSTFLOAT* zone, const char* key, const char* value) override;

private:
    // A control's [analog:N] or [digital:N]: the key and N as written (empty key for none).
    struct Channel {
        std::string key, value;
    };

    void add(Control::Kind kind, const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min,
             FAUSTFLOAT max);
    std::string assignNamed(unsigned analogInputs, unsigned analogOutputs, unsigned digitalLines,
                            std::set<int>& taken);

    std::vector<Control> controls_;
    std::vector<Channel> named_;             // one per control
    std::map<FAUSTFLOAT*, Channel> pending_; // declared before its control is added
};

} // namespace tarn::faust

#endif
