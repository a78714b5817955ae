/*
 * Carries out a burst word by word through the model's own virtual read32 or write32, stopping at
 * the first failure.
 */
#include "soc/BusDevice.h"

namespace sim {

BusStatus BusDevice::readWords(uint32_t offset, uint32_t* words, unsigned count, unsigned& done) {
    for (done = 0; done < count; ++done)
        if (BusStatus status = read32(offset + 4 * done, words[done]); status != BusStatus::ok)
            return status;
    return BusStatus::ok;
}

BusStatus BusDevice::writeWords(uint32_t offset, const uint32_t* words, unsigned count,
                                unsigned& done) {
    // Counting in `done` itself leaves it at 2 when the third word fails; the earlier writes are
    // not undone.
    for (done = 0; done < count; ++done)
        if (BusStatus status = write32(offset + 4 * done, words[done]); status != BusStatus::ok)
            return status;
    return BusStatus::ok;
}

} // namespace sim
