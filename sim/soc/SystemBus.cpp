/*
 * Routes word and burst accesses to the peripheral model whose address window holds them, and
 * turns refusals into messages. A lookup tries a page hint, then searches the windows and stores
 * the match as the next hint, so even const lookups change shared state. Bursts are checked for
 * alignment first, then handed over in chunks, or split into word accesses when they don't fit one
 * window. A failed access returns false and leaves its text in one buffer, which the next failure
 * overwrites.
 */
#include "soc/SystemBus.h"

#include "soc/SimPart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {
constexpr unsigned kWordBytes = 4;

// fail() doesn't come here for BusStatus::refused: it takes the model's own lastError() text
// instead.
const char* statusText(BusStatus status) {
    switch (status) {
    case BusStatus::noRegister:
        return "no register at that offset";
    case BusStatus::clockDisabled:
        return "module clock disabled";
    default:
        return "refused";
    }
}
} // namespace

// A failed lookup stores no hint, so a window mapped after a miss is found by the next access to
// it.
void SystemBus::map(uint32_t base, uint32_t size, BusDevice& device) {
    windows_.push_back({base, size, &device});
}

std::atomic<SimPart> gSimPart{SimPart::interpreter};
static_assert(std::atomic<SimPart>::is_always_lock_free);

// A window's model as the profiling bus reaches it: the same answers, counted, and the time in
// the model marked as the models' (see SimPart).
class SystemBus::ProfiledDevice : public BusDevice {
public:
    ProfiledDevice(BusDevice& model, Profile& profile) : model_(model), profile_(profile) {}
    BusDevice& model() const { return model_; }
    const char* name() const override { return model_.name(); }
    BusStatus read32(uint32_t offset, uint32_t& value) override {
        // The mark found on entry is put back after the call, so the time that follows goes to
        // whichever part made the access.
        SimPart outside = enterSimPart(SimPart::models);
        BusStatus status = model_.read32(offset, value);
        enterSimPart(outside);
        ++profile_.accesses;
        return status;
    }
    BusStatus write32(uint32_t offset, uint32_t value) override {
        SimPart outside = enterSimPart(SimPart::models);
        BusStatus status = model_.write32(offset, value);
        enterSimPart(outside);
        ++profile_.accesses;
        return status;
    }
    BusStatus readWords(uint32_t offset, uint32_t* words, unsigned count, unsigned& done) override {
        SimPart outside = enterSimPart(SimPart::models);
        BusStatus status = model_.readWords(offset, words, count, done);
        enterSimPart(outside);
        // The word that failed counts too: a burst stopped at its sixth word has done = 5 and adds
        // 6, as six single accesses would.
        profile_.accesses += done + (status != BusStatus::ok);
        return status;
    }
    BusStatus writeWords(uint32_t offset, const uint32_t* words, unsigned count,
                         unsigned& done) override {
        SimPart outside = enterSimPart(SimPart::models);
        BusStatus status = model_.writeWords(offset, words, count, done);
        enterSimPart(outside);
        profile_.accesses += done + (status != BusStatus::ok);
        return status;
    }
    const char* lastError() const override { return model_.lastError(); }
    uint64_t stableUntil(uint32_t offset) const override { return model_.stableUntil(offset); }

private:
    BusDevice& model_;
    Profile& profile_;
};

void SystemBus::setProfiling(bool on) {
    // Switching on twice would wrap the wrappers and count each access twice. With no windows
    // mapped, profiling stays off.
    if (on == !profiled_.empty())
        return;
    for (size_t i = 0; i < windows_.size(); ++i) {
        if (on) {
            // Entry i stands in for window i. Switching off relies on that pairing, so no window
            // may be added in between.
            profiled_.push_back(std::make_unique<ProfiledDevice>(*windows_[i].device, profile_));
            windows_[i].device = profiled_.back().get();
        } else {
            windows_[i].device = &static_cast<ProfiledDevice&>(*profiled_[i]).model();
        }
    }
    // Cleared after the loop, once no window points at a wrapper. A WindowCopy taken while
    // profiling would still point at one and must be dropped. The access count is kept.
    if (!on)
        profiled_.clear();
}

// Programs go back and forth between a few registers of a few models: find() tries the
// window last found for an address's page first, and checks it, so that a page two windows
// share still works; this is the search behind it.
const SystemBus::Window* SystemBus::search(uint32_t address) const {
    // The subtraction is unsigned, so one comparison tests both ends: with base 0x48030000,
    // address 0x4802FFFC gives 0xFFFFFFFC, which is beyond any window size.
    for (const Window& w : windows_)
        if (address - w.base < w.size) {
            // Pages can share a slot and replace each other's hint: 0x48030000 and 0x48300000 both
            // map to slot 3. That costs a new search, not a wrong answer.
            hints_[hintOf(address)] = &w;
            return &w;
        }
    return nullptr;
}

const SystemBus::Window* SystemBus::findOutOfLine(uint32_t address) const {
    return find(address);
}

// Also reached with a matching copy when the address is misaligned; reach() then refuses it. If no
// window is found, the copy keeps its old contents.
bool SystemBus::accessWordMissed(uint32_t address, uint32_t& value, bool write, WindowCopy& copy) {
    const Window* w = find(address);
    if (w)
        copy = {w->base, w->size, w->device};
    return reach(w, address, value, write);
}

bool SystemBus::fail(const char* what, uint32_t address, const Window* window, const char* reason) {
    if (!window)
        std::snprintf(fault_, sizeof fault_, "%s at 0x%08X: no device there", what, address);
    else
        std::snprintf(fault_, sizeof fault_, "%s at 0x%08X (%s + 0x%03X): %s", what, address,
                      window->device->name(), address - window->base, reason);
    return false;
}

// `window` must not be null for a refused status, since its model supplies the text.
bool SystemBus::fail(const char* what, uint32_t address, const Window* window, BusStatus status) {
    return fail(what, address, window,
                status == BusStatus::refused ? window->device->lastError() : statusText(status));
}

uint64_t SystemBus::stableUntil(uint32_t address) const {
    const Window* w = find(address);
    return w ? w->device->stableUntil(address - w->base) : 0;
}

// Callers test trace_ first, because calling an empty std::function throws.
void SystemBus::trace(uint32_t address, uint32_t value, bool write) const {
    trace_({clock_ ? clock_->cycle : 0, address, value, write});
}

// Every failure of a word access names the address.
bool SystemBus::refuseWord(uint32_t address, const Window* window, bool write) {
    // An address that is both unmapped and misaligned is reported as having no device.
    return fail(write ? "bus write" : "bus read", address, window,
                window ? "not 32-bit aligned" : "");
}

bool SystemBus::refuseBurst(const char* what, uint32_t address, unsigned length) {
    std::snprintf(fault_, sizeof fault_,
                  "%s of %u bytes at 0x%08X: peripheral registers take whole aligned 32-bit "
                  "accesses",
                  what, length, address);
    return false;
}

// A burst within one model's window goes to the model in one call, a chunk of words at a
// time; one that crosses windows (or reaches none) word by word, so that the failing word is
// the one named.
bool SystemBus::read(uint32_t address, uint8_t* data, unsigned length) {
    if (address % kWordBytes || length % kWordBytes)
        return refuseBurst("bus read", address, length);
    const Window* w = find(address);
    // The sum is 64-bit so that a large length can't wrap. In a window of 0x1000 bytes, 16 bytes
    // from offset 0xFF8 end at 0x1008 and go word by word.
    if (!w || address - w->base + uint64_t{length} > w->size) {
        for (unsigned i = 0; i < length; i += kWordBytes) {
            uint32_t word;
            if (!read32(address + i, word))
                return false;
            std::memcpy(data + i, &word, kWordBytes);
        }
        return true;
    }
    // `first` counts bytes, 128 per full chunk: a 200-byte burst goes as 32 words, then 18.
    for (unsigned first = 0; first < length; first += sizeof(uint32_t[kBurstChunkWords])) {
        uint32_t words[kBurstChunkWords];
        unsigned count = std::min<unsigned>(kBurstChunkWords, (length - first) / kWordBytes);
        unsigned done = 0;
        BusStatus status = w->device->readWords(address - w->base + first, words, count, done);
        // Copied and traced before the status is checked, so the words read ahead of a failure
        // still reach the caller and the trace.
        std::memcpy(data + first, words, done * kWordBytes);
        for (unsigned i = 0; trace_ && i < done; ++i)
            trace(address + first + i * kWordBytes, words[i], false);
        // `done` locates the failing word: three words into the second chunk, it is at address +
        // 128 + 12.
        if (status != BusStatus::ok)
            return fail("bus read", address + first + done * kWordBytes, w, status);
    }
    return true;
}

bool SystemBus::write(uint32_t address, const uint8_t* data, unsigned length) {
    if (address % kWordBytes || length % kWordBytes)
        return refuseBurst("bus write", address, length);
    const Window* w = find(address);
    if (!w || address - w->base + uint64_t{length} > w->size) {
        for (unsigned i = 0; i < length; i += kWordBytes) {
            uint32_t word;
            std::memcpy(&word, data + i, kWordBytes);
            // Words already written stay written when a later one fails; nothing is rolled back.
            if (!write32(address + i, word))
                return false;
        }
        return true;
    }
    for (unsigned first = 0; first < length; first += sizeof(uint32_t[kBurstChunkWords])) {
        uint32_t words[kBurstChunkWords];
        unsigned count = std::min<unsigned>(kBurstChunkWords, (length - first) / kWordBytes);
        // memcpy lets `data` have any alignment, while the model gets proper 32-bit words.
        std::memcpy(words, data + first, count * kWordBytes);
        unsigned done = 0;
        BusStatus status = w->device->writeWords(address - w->base + first, words, count, done);
        // Traced after the model has taken the chunk, and just for the `done` words it accepted.
        for (unsigned i = 0; trace_ && i < done; ++i)
            trace(address + first + i * kWordBytes, words[i], true);
        if (status != BusStatus::ok)
            return fail("bus write", address + first + done * kWordBytes, w, status);
    }
    return true;
}

} // namespace sim
