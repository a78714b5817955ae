/*
 * Backs each GPIO bank with an anonymous page and hands that page out when the bank's base address
 * is mapped. The constructor registers the page with its bank, which mirrors its registers into
 * it; sync() carries stored set and clear words the other way, through write32. Files from open()
 * keep a reference to the page table, so the DevMem must outlive them.
 */
#include "devfiles/DevMem.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>

namespace sim {

namespace {

std::atomic_ref<uint32_t> word(uint32_t* page, uint32_t offset) {
    return std::atomic_ref<uint32_t>(page[offset / sizeof(uint32_t)]);
}

class DevMemFile : public DeviceFile {
public:
    DevMemFile(const std::array<uint32_t*, gpio::kBankCount>& pages) : pages_(pages) {}

    void* mmap(size_t length, int, int, off_t offset, int* error) override {
        for (unsigned i = 0; i < gpio::kBankCount; ++i) {
            if (offset == static_cast<off_t>(gpio::kBankBase[i]) && length <= gpio::kBankSize)
                return pages_[i];
        }
        *error = EPERM;
        return nullptr;
    }

private:
    const std::array<uint32_t*, gpio::kBankCount>& pages_;
};

} // namespace

DevMem::DevMem(const Banks& banks) : banks_(banks) {
    for (unsigned i = 0; i < gpio::kBankCount; ++i) {
        void* page = ::mmap(nullptr, gpio::kBankSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping becomes a null entry, which mirror(), sync() and the destructor skip.
        pages_[i] = page == MAP_FAILED ? nullptr : static_cast<uint32_t*>(page);
        banks_[i]->setMirror(pages_[i]);
        mirror(i);
    }
}

DevMem::~DevMem() {
    for (unsigned i = 0; i < gpio::kBankCount; ++i) {
        // Detach first: a pin change after the unmap would otherwise be mirrored into freed
        // memory.
        banks_[i]->setMirror(nullptr);
        if (pages_[i])
            ::munmap(pages_[i], gpio::kBankSize);
    }
}

std::unique_ptr<DeviceFile> DevMem::open(const std::string&, int, int*) {
    return std::make_unique<DevMemFile>(pages_);
}

void DevMem::mirror(unsigned index) {
    if (pages_[index])
        banks_[index]->mirrorInto(pages_[index]);
}

void DevMem::sync() {
    for (unsigned i = 0; i < gpio::kBankCount; ++i) {
        if (!pages_[i])
            continue;
        // One atomic step reads and zeroes the word, so a store landing between a separate read
        // and clear is not lost.
        const uint32_t set = word(pages_[i], gpio::kSetDataOut).exchange(0);
        const uint32_t clear = word(pages_[i], gpio::kClearDataOut).exchange(0);
        if (set)
            banks_[i]->write32(gpio::kSetDataOut, set);
        if (clear)
            banks_[i]->write32(gpio::kClearDataOut, clear);
        mirror(i);
    }
}

} // namespace sim
