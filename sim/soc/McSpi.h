/* McSPI0 in master mode, as the PRU firmware drives it: soft reset, MODULCTRL, and per
 * channel the configuration, status, control, transmit and receive registers. A word written
 * to an enabled channel's transmit register is shifted out at the channel's clock (CLKD
 * divides the 48 MHz reference) to every attached device whose chip select is low, and the
 * devices' answer lands in the receive register when the transfer ends. Chip selects are
 * GPIO lines driven by the program, so the devices decide for themselves whether they listen
 * (and whether the chip select stayed low to the end).
 * Register accesses while CM_PER has the module clock off are refused. */
#ifndef QUELL_SIM_SOC_MC_SPI_H
#define QUELL_SIM_SOC_MC_SPI_H

#include "soc/BusDevice.h"
#include "soc/Clock.h"

#include <cstdint>
#include <vector>

#include "soc/RegisterBank.h"

namespace sim::mcspi {

constexpr uint32_t kBase = 0x48030000; // McSPI0
constexpr uint32_t kSize = 0x1000;

// Register offsets (AM335x TRM, McSPI registers).
constexpr uint32_t kRevision = 0x000;  // MCSPI_REVISION
constexpr uint32_t kSysconfig = 0x110; // MCSPI_SYSCONFIG
constexpr uint32_t kSysstatus = 0x114; // MCSPI_SYSSTATUS
constexpr uint32_t kIrqstatus = 0x118; // MCSPI_IRQSTATUS (write 1 to clear)
constexpr uint32_t kIrqenable = 0x11C; // MCSPI_IRQENABLE
constexpr uint32_t kSyst = 0x124;      // MCSPI_SYST
constexpr uint32_t kModulctrl = 0x128; // MCSPI_MODULCTRL
constexpr uint32_t kCh0conf = 0x12C;   // MCSPI_CH(i)CONF = kCh0conf + i * kChannelStride
constexpr uint32_t kCh0stat = 0x130;   // MCSPI_CH(i)STAT
constexpr uint32_t kCh0ctrl = 0x134;   // MCSPI_CH(i)CTRL
constexpr uint32_t kTx0 = 0x138;       // MCSPI_TX(i)
constexpr uint32_t kRx0 = 0x13C;       // MCSPI_RX(i)
constexpr uint32_t kChannelStride = 0x14;
constexpr unsigned kChannelCount = 4;
constexpr uint32_t kXferlevel = 0x17C; // MCSPI_XFERLEVEL

// MCSPI_SYSCONFIG
constexpr uint32_t kSoftReset = 1u << 1;
// MCSPI_SYSSTATUS
constexpr uint32_t kResetDone = 1u << 0;
// MCSPI_MODULCTRL
constexpr uint32_t kModulctrlSingle = 1u << 0;
constexpr uint32_t kModulctrlMs = 1u << 2; // 1 = slave
// MCSPI_CH(i)CONF
constexpr uint32_t kConfPha = 1u << 0;
constexpr uint32_t kConfPol = 1u << 1;
constexpr unsigned kConfClkdShift = 2;
constexpr uint32_t kConfClkdMask = 0xF;
constexpr uint32_t kConfEpol = 1u << 6;
constexpr unsigned kConfWlShift = 7; // word length - 1
constexpr uint32_t kConfWlMask = 0x1F;
constexpr uint32_t kConfTrmMask = 0x3u << 12;
constexpr uint32_t kConfDpe0 = 1u << 16;
constexpr uint32_t kConfDpe1 = 1u << 17;
constexpr uint32_t kConfIs = 1u << 18;
constexpr uint32_t kConfFfew = 1u << 27;
constexpr uint32_t kConfFfer = 1u << 28;
constexpr uint32_t kConfClkg = 1u << 29;
// MCSPI_CH(i)STAT
constexpr uint32_t kStatRxs = 1u << 0;
constexpr uint32_t kStatTxs = 1u << 1;
constexpr uint32_t kStatEot = 1u << 2;
constexpr uint32_t kStatTxffe = 1u << 3;
constexpr uint32_t kStatTxfff = 1u << 4;
constexpr uint32_t kStatRxffe = 1u << 5;
constexpr uint32_t kStatRxfff = 1u << 6;
// MCSPI_CH(i)CTRL
constexpr uint32_t kCtrlEn = 1u << 0;
// MCSPI_IRQSTATUS: four bits per channel
constexpr uint32_t kIrqTxEmpty = 1u << 0;
constexpr uint32_t kIrqRxFull = 1u << 2;
constexpr unsigned kIrqChannelShift = 4;

// Reset values.
constexpr uint32_t kRevisionValue = 0x40300A0B;
constexpr uint32_t kModulctrlReset = kModulctrlMs;
constexpr uint32_t kConfReset = 0x00060000;

constexpr double kReferenceClockHz = 48e6;
constexpr unsigned kFifoDepthWords = 8;

} // namespace sim::mcspi

namespace sim {

class CmPer;

// A device on the SPI bus. It reads its own chip select.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual bool selected() const = 0;
    // A transfer of `bits` bits starts while the device is selected and ends at `endCycle`;
    // returns the bits the device shifts out. As on the chips, a device takes the word only
    // if its chip select is still low when the last bit has gone.
    virtual uint32_t beginTransfer(uint32_t word, unsigned bits, uint64_t endCycle) = 0;
    // selected() without a call, for a device whose chip select is an active-low line whose
    // levels word it names (see selectLowOn).
    bool selectedNow() const { return levels_ ? !(*levels_ & selectMask_) : selected(); }

protected:
    // The device is selected exactly while the bits `mask` of `*levels` are all low.
    void selectLowOn(const uint32_t& levels, uint32_t mask) {
        levels_ = &levels;
        selectMask_ = mask;
    }

private:
    const uint32_t* levels_ = nullptr;
    uint32_t selectMask_ = 0;
};

class McSpi : public BusDevice {
public:
    McSpi(const Clock& clock, const CmPer& cmPer);

    const char* name() const override { return "McSPI0"; }
    void reset();
    void attach(SpiDevice& device) { devices_.push_back(&device); }
    // Core cycles one transfer of `bits` takes on a channel configured with `conf`.
    static uint64_t transferCycles(uint32_t conf, unsigned bits);

    BusStatus read32(uint32_t offset, uint32_t& value) override;
    BusStatus write32(uint32_t offset, uint32_t value) override;
    const char* lastError() const override { return error_; }
    // For CHiSTAT, exactly the cycle the status next reads differently (kNever once nothing
    // is queued); 0 for the other registers.
    uint64_t stableUntil(uint32_t offset) const override;

private:
    struct Transfer {
        uint64_t start;
        uint64_t end;
        uint32_t reply;
    };
    // A channel's CONF, CTRL and TX are plain registers; the receive register and the
    // transfers under way are kept here, with what the program polls worked out ahead:
    // the status value, which holds from `statusFrom` for `statusSpan` cycles (until the
    // next transfer starts or ends), the cycle it next reads differently, and the timing of
    // a transfer under `timedConf`.
    struct Channel {
        uint32_t rx;
        bool rxFull;
        Transfer queue[mcspi::kFifoDepthWords];
        unsigned head;
        unsigned count;
        uint32_t status;
        uint64_t statusFrom;
        uint64_t statusSpan;
        uint64_t statusChange;
        // After that span, with one word queued that has ended and not yet been retired: what
        // the status reads from `afterFrom` for `afterSpan` cycles (0: no such answer).
        uint32_t statusAfter;
        uint64_t afterFrom;
        uint64_t afterSpan;
        uint32_t timedConf;
        unsigned bits;
        uint32_t replyMask;
        uint64_t cycles;
        uint32_t irqBits; // RX_FULL and TX_EMPTY of the channel in IRQSTATUS
    };
    void resetChannel(Channel& ch);
    bool retire(Channel& ch);
    void refreshStatus(Channel& ch);
    void settleIdle(Channel& ch);
    [[gnu::noinline]] void statusExpired(Channel& ch);
    uint64_t statusChangesAt(const Channel& ch) const;
    BusStatus transmit(unsigned index, uint32_t word);
    [[gnu::cold]] BusStatus refuseTransmit();
    void timeTransfers(Channel& ch, uint32_t conf);
    [[gnu::cold]] BusStatus refuse(const char* message);

    const Clock& clock_;
    // CM_PER's CLKCTRL word of the module: accesses are refused while it has the clock off.
    const uint32_t& moduleClock_;
    std::vector<SpiDevice*> devices_;
    // The plain registers, and IRQSTATUS's storage (set by the model, write one to clear).
    RegisterBank registers_;
    Channel channels_[mcspi::kChannelCount];
    uint64_t busFreeAt_ = 0;
    char error_[96] = "";
};

} // namespace sim

#endif
