// The board's control file (and the control page's messages, which are its lines): any
// text. A file is either refused naming its line, or gives changes ordered by frame, each
// in its kind's range, which written back line by line read back the same.
#include "FuzzSupport.h"
#include "board/ControlFile.h"

#include <cstring>

namespace {

bool same(const sim::ControlEvent& a, const sim::ControlEvent& b) {
    return a.frame == b.frame && a.kind == b.kind && a.channel == b.channel && a.value == b.value &&
           a.size == b.size && std::memcmp(a.bytes, b.bytes, 3) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<sim::ControlEvent> events;
    std::string error;
    if (!sim::parseControlFile(text, events, error)) {
        fuzz::require(error.rfind("line ", 0) == 0, "a refusal names its line");
        return 0;
    }
    std::string written = sim::kControlFileHeader;
    for (size_t i = 0; i < events.size(); ++i) {
        const sim::ControlEvent& e = events[i];
        fuzz::require(i == 0 || events[i - 1].frame <= e.frame, "ordered by frame");
        switch (e.kind) {
        case sim::ControlKind::analog:
            fuzz::require(e.channel < 8 && e.value >= 0 && e.value <= 1, "an analog level");
            break;
        case sim::ControlKind::digital:
            fuzz::require(e.channel < 16 && (e.value == 0 || e.value == 1), "a digital level");
            break;
        case sim::ControlKind::button:
            fuzz::require(e.channel == 0 && (e.value == 0 || e.value == 1), "the button");
            break;
        case sim::ControlKind::midi:
            fuzz::require(e.channel == 0 && e.size >= 1 && e.size <= 3, "MIDI bytes");
            break;
        }
        written += sim::controlLine(e);
    }
    std::vector<sim::ControlEvent> back;
    fuzz::require(sim::parseControlFile(written, back, error), "what is written reads back");
    fuzz::require(back.size() == events.size(), "as many changes");
    for (size_t i = 0; i < events.size(); ++i)
        fuzz::require(same(back[i], events[i]), "the same changes");
    return 0;
}
