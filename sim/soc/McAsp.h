/* McASP0 as the PRU firmware drives it: the configuration port registers, the serializers'
 * XBUF/RBUF through that port, and the slot timing of a TDM frame clocked from outside (the
 * codec is bit- and frame-clock master).
 *
 * At every slot boundary each active transmit serializer hands the word written to its XBUF
 * to the endpoint (an unwritten XBUF is a transmit underrun: XUNDRN and XERR set, zero sent)
 * and sets XDATA; each active receive serializer takes the endpoint's sample into RBUF and
 * sets RDATA (an unread RBUF is a receive overrun: ROVRN and RERR). Slots fall due either
 * at the frame clock's pace (paced) or whenever the program polls a status register whose
 * ready bit is clear (fast), so offline runs never underrun. A transmitter or receiver
 * released from reset starts with slot 0 at the next frame sync, as with an outside frame
 * clock. */
#ifndef QUELL_SIM_SOC_MC_ASP_H
#define QUELL_SIM_SOC_MC_ASP_H

#include "soc/BusDevice.h"
#include "soc/Clock.h"
#include "soc/RegisterBank.h"

#include <cstdint>
#include <functional>

namespace sim::mcasp {

constexpr uint32_t kBase = 0x48038000; // McASP0 configuration port
constexpr uint32_t kSize = 0x2000;

// Register offsets (AM335x TRM, McASP registers).
constexpr uint32_t kRev = 0x000;              // REV
constexpr uint32_t kPwrIdleSysconfig = 0x004; // PWRIDLESYSCONFIG
constexpr uint32_t kPfunc = 0x010;            // PFUNC
constexpr uint32_t kPdir = 0x014;             // PDIR
constexpr uint32_t kPdout = 0x018;            // PDOUT
constexpr uint32_t kPdin = 0x01C;             // PDIN / PDSET
constexpr uint32_t kPdclr = 0x020;            // PDCLR
constexpr uint32_t kGblctl = 0x044;           // GBLCTL
constexpr uint32_t kAmute = 0x048;            // AMUTE
constexpr uint32_t kDlbctl = 0x04C;           // DLBCTL
constexpr uint32_t kDitctl = 0x050;           // DITCTL
constexpr uint32_t kRgblctl = 0x060;          // RGBLCTL
constexpr uint32_t kRmask = 0x064;            // RMASK
constexpr uint32_t kRfmt = 0x068;             // RFMT
constexpr uint32_t kAfsrctl = 0x06C;          // AFSRCTL
constexpr uint32_t kAclkrctl = 0x070;         // ACLKRCTL
constexpr uint32_t kAhclkrctl = 0x074;        // AHCLKRCTL
constexpr uint32_t kRtdm = 0x078;             // RTDM
constexpr uint32_t kRintctl = 0x07C;          // RINTCTL
constexpr uint32_t kRstat = 0x080;            // RSTAT
constexpr uint32_t kRslot = 0x084;            // RSLOT
constexpr uint32_t kRclkchk = 0x088;          // RCLKCHK
constexpr uint32_t kRevtctl = 0x08C;          // REVTCTL
constexpr uint32_t kXgblctl = 0x0A0;          // XGBLCTL
constexpr uint32_t kXmask = 0x0A4;            // XMASK
constexpr uint32_t kXfmt = 0x0A8;             // XFMT
constexpr uint32_t kAfsxctl = 0x0AC;          // AFSXCTL
constexpr uint32_t kAclkxctl = 0x0B0;         // ACLKXCTL
constexpr uint32_t kAhclkxctl = 0x0B4;        // AHCLKXCTL
constexpr uint32_t kXtdm = 0x0B8;             // XTDM
constexpr uint32_t kXintctl = 0x0BC;          // XINTCTL
constexpr uint32_t kXstat = 0x0C0;            // XSTAT
constexpr uint32_t kXslot = 0x0C4;            // XSLOT
constexpr uint32_t kXclkchk = 0x0C8;          // XCLKCHK
constexpr uint32_t kXevtctl = 0x0CC;          // XEVTCTL
constexpr uint32_t kSrctl0 = 0x180;           // SRCTL0 .. SRCTL5, 4 bytes apart
constexpr uint32_t kXbuf0 = 0x200;            // XBUF0 .. XBUF5
constexpr uint32_t kRbuf0 = 0x280;            // RBUF0 .. RBUF5
constexpr uint32_t kWfifoctl = 0x1000;        // WFIFOCTL
constexpr uint32_t kWfifosts = 0x1004;        // WFIFOSTS
constexpr uint32_t kRfifoctl = 0x1008;        // RFIFOCTL
constexpr uint32_t kRfifosts = 0x100C;        // RFIFOSTS
constexpr unsigned kSerializerCount = 6;

// GBLCTL (RGBLCTL holds the receive bits, XGBLCTL the transmit bits).
constexpr uint32_t kRclkrst = 1u << 0;
constexpr uint32_t kRhclkrst = 1u << 1;
constexpr uint32_t kRsrclr = 1u << 2;
constexpr uint32_t kRsmrst = 1u << 3;
constexpr uint32_t kRfrst = 1u << 4;
constexpr uint32_t kXclkrst = 1u << 8;
constexpr uint32_t kXhclkrst = 1u << 9;
constexpr uint32_t kXsrclr = 1u << 10;
constexpr uint32_t kXsmrst = 1u << 11;
constexpr uint32_t kXfrst = 1u << 12;
constexpr uint32_t kReceiveBits = 0x1F;
constexpr uint32_t kTransmitBits = 0x1F00;

// XSTAT / RSTAT
constexpr uint32_t kStatUnderrunOverrun = 1u << 0; // XUNDRN / ROVRN
constexpr uint32_t kStatSyncErr = 1u << 1;         // XSYNCERR / RSYNCERR
constexpr uint32_t kStatClockFail = 1u << 2;       // XCKFAIL / RCKFAIL
constexpr uint32_t kStatEvenSlot = 1u << 3;        // XDMSLOT / RDMSLOT
constexpr uint32_t kStatLast = 1u << 4;            // XLAST / RLAST
constexpr uint32_t kStatData = 1u << 5;            // XDATA / RDATA
constexpr uint32_t kStatStartFrame = 1u << 6;      // XSTAFRM / RSTAFRM
constexpr uint32_t kStatDmaErr = 1u << 7;          // XDMAERR / RDMAERR
constexpr uint32_t kStatErr = 1u << 8;             // XERR / RERR
constexpr uint32_t kStatWriteOneToClear = 0xF7;    // every flag but XDMSLOT and XERR

// SRCTLn
constexpr uint32_t kSrmodMask = 0x3;
constexpr uint32_t kSrmodTransmit = 1;
constexpr uint32_t kSrmodReceive = 2;
constexpr uint32_t kSrctlXrdy = 1u << 4;
constexpr uint32_t kSrctlRrdy = 1u << 5;

// XFMT / RFMT
constexpr unsigned kFmtRotShift = 0; // XROT: rotate right by 4 bits per step
constexpr uint32_t kFmtRotMask = 0x7;
constexpr unsigned kFmtSlotSizeShift = 4; // XSSZ: (value + 1) * 2 bits
constexpr uint32_t kFmtSlotSizeMask = 0xF;
constexpr uint32_t kFmtReverse = 1u << 15; // XRVRS: most significant bit first

// XTDM / RTDM: one bit per active slot; the frame has as many slots as AFSXCTL's XMOD
// says, two here (slots 0 and 1).
constexpr unsigned kSlotsPerFrame = 2;

// Reset values.
constexpr uint32_t kRevValue = 0x44300A02;
constexpr uint32_t kPwrIdleSysconfigReset = 0x2;
constexpr uint32_t kAclkxctlReset = 0x60; // ASYNC, CLKXM internal
constexpr uint32_t kAclkrctlReset = 0x20; // CLKRM internal; bit 6 is reserved here
constexpr uint32_t kAhclkctlReset = 0x8000;

} // namespace sim::mcasp

namespace sim {

// Where the serial audio goes and comes from: the codec side of the serializers' data pins.
class SerialAudioEndpoint {
public:
    virtual ~SerialAudioEndpoint() = default;
    // `bits` is the slot as it went on the wire, most significant bit first, right-aligned.
    virtual void transmitSlot(unsigned serializer, unsigned slot, uint32_t bits) = 0;
    virtual uint32_t receiveSlot(unsigned serializer, unsigned slot) = 0;
};

// The frame clock that the codec drives into the McASP.
class FrameClockSource {
public:
    virtual ~FrameClockSource() = default;
    virtual bool running() const = 0;
    virtual double framesPerSecond() const = 0;
};

enum class SlotPacing : uint8_t {
    paced, // at the frame clock's rate in core cycles
    fast,  // as soon as the program waits for one
};

class McAsp : public BusDevice {
public:
    McAsp(Clock& clock, const FrameClockSource& frameClock);

    const char* name() const override { return "McASP0"; }
    void reset();
    void setPacing(SlotPacing pacing) {
        pacing_ = pacing;
        clock_.horizon = clock_.cycle;
    }
    SlotPacing pacing() const { return pacing_; }
    void setEndpoint(SerialAudioEndpoint* endpoint) { endpoint_ = endpoint; }

    // The cycle of the next paced slot boundary, or kNever.
    uint64_t nextEventCycle() const;
    // Performs every slot boundary due at or before `cycle`.
    void advanceTo(uint64_t cycle);

    // Called at every slot boundary with its cycle and the slot of the frame that ended.
    void setSlotHook(std::function<void(uint64_t cycle, unsigned slot)> hook) {
        slotHook_ = std::move(hook);
    }
    uint64_t slotCount() const { return slotCount_; }
    uint64_t underrunCount() const { return underruns_; }

    BusStatus read32(uint32_t offset, uint32_t& value) override;
    BusStatus write32(uint32_t offset, uint32_t value) override;
    uint64_t stableUntil(uint32_t offset) const override;

private:
    bool transmitRunning() const;
    bool receiveRunning() const;
    void slotBoundary();
    void writeGlobal(uint32_t value, uint32_t bits);
    uint32_t slotBits(uint32_t fmt) const;
    uint32_t formatTransmit(uint32_t word) const;
    uint32_t formatReceive(uint32_t bits) const;
    uint32_t srctl(unsigned serializer) const;
    void updateSerializerModes();
    uint64_t slotPeriodFixed() const;
    uint64_t pendingNextSlotFixed(uint64_t period, bool running) const;
    uint64_t followClock(bool running);

    Clock& clock_;
    const FrameClockSource& frameClock_;
    SerialAudioEndpoint* endpoint_ = nullptr;
    SlotPacing pacing_ = SlotPacing::paced;

    // The configuration registers, and the storage behind the views: GBLCTL (also behind
    // RGBLCTL and XGBLCTL), PDOUT (also behind PDSET and PDCLR), XSTAT and RSTAT (written by
    // the model and write-one-to-clear) and SRCTLn (XRDY and RRDY are views).
    RegisterBank registers_;
    uint32_t xbuf_[mcasp::kSerializerCount];
    uint32_t xshift_[mcasp::kSerializerCount];
    uint32_t rbuf_[mcasp::kSerializerCount];
    // One bit per serializer: XBUF written and not yet moved on, RBUF filled and not yet
    // read; and the serializers SRCTL makes transmitters and receivers.
    uint32_t xbufFull_ = 0;
    uint32_t rbufFull_ = 0;
    uint32_t transmitters_ = 0;
    uint32_t receivers_ = 0;
    unsigned slot_ = 0; // slot of the frame that the next boundary ends
    // The next paced boundary, in 1/65536 cycles, and whether the frame clock ran when the
    // model last followed it (advanceTo); the const queries only look.
    uint64_t nextSlotFixed_ = 0;
    bool clockRunning_ = false;
    double cachedRate_ = -1;
    uint64_t cachedPeriod_ = 0;
    uint64_t slotCount_ = 0;
    uint64_t underruns_ = 0;
    uint64_t boundaryCycle_ = 0;
    bool transmitWaitsForFrame_ = false;
    bool receiveWaitsForFrame_ = false;
    std::function<void(uint64_t, unsigned)> slotHook_;
};

} // namespace sim

#endif
