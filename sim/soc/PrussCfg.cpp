#include "soc/PrussCfg.h"

namespace sim {

using namespace prusscfg;

void PrussCfg::reset() {
    syscfg_ = kSyscfgReset;
    gpcfg0_ = gpcfg1_ = isrp_ = isp_ = iesp_ = iecp_ = pmao_ = spp_ = pinMx_ = 0;
    cgr_ = kCgrReset;
    miiRt_ = kMiiRtReset;
    iepclk_ = kIepclkReset;
}

uint32_t* PrussCfg::reg(uint32_t offset) {
    switch (offset) {
    case kSyscfg:
        return &syscfg_;
    case kGpcfg0:
        return &gpcfg0_;
    case kGpcfg1:
        return &gpcfg1_;
    case kCgr:
        return &cgr_;
    case kIsrp:
        return &isrp_;
    case kIsp:
        return &isp_;
    case kIesp:
        return &iesp_;
    case kIecp:
        return &iecp_;
    case kPmao:
        return &pmao_;
    case kMiiRt:
        return &miiRt_;
    case kIepclk:
        return &iepclk_;
    case kSpp:
        return &spp_;
    case kPinMx:
        return &pinMx_;
    default:
        return nullptr;
    }
}

BusStatus PrussCfg::read32(uint32_t offset, uint32_t& value) {
    if (offset == kRevid) {
        value = kRevidValue;
        return BusStatus::ok;
    }
    uint32_t* r = reg(offset);
    if (!r)
        return BusStatus::noRegister;
    value = *r;
    return BusStatus::ok;
}

BusStatus PrussCfg::write32(uint32_t offset, uint32_t value) {
    if (offset == kRevid)
        return BusStatus::ok;
    uint32_t* r = reg(offset);
    if (!r)
        return BusStatus::noRegister;
    *r = offset == kSyscfg ? value & ~kSubMwait : value;
    return BusStatus::ok;
}

} // namespace sim
