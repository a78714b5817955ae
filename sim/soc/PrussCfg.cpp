#include "soc/PrussCfg.h"

namespace sim {

using namespace prusscfg;

namespace {
// Every register is plain: REVID is read-only and SYSCFG's SUB_MWAIT reads 0 (ready).
constexpr RegisterEntry kRegisters[] = {
    {kRevid, kRevidValue, kReadOnlyRegister},
    {kSyscfg, kSyscfgReset, ~kSubMwait},
    {kGpcfg0, 0, kAllBitsWritable},
    {kGpcfg1, 0, kAllBitsWritable},
    {kCgr, kCgrReset, kAllBitsWritable},
    {kIsrp, 0, kAllBitsWritable},
    {kIsp, 0, kAllBitsWritable},
    {kIesp, 0, kAllBitsWritable},
    {kIecp, 0, kAllBitsWritable},
    {kPmao, 0, kAllBitsWritable},
    {kMiiRt, kMiiRtReset, kAllBitsWritable},
    {kIepclk, kIepclkReset, kAllBitsWritable},
    {kSpp, 0, kAllBitsWritable},
    {kPinMx, 0, kAllBitsWritable},
};
} // namespace

PrussCfg::PrussCfg() : registers_(kRegisters, kSize) {}

} // namespace sim
