; The PRU I/O program: clock of the whole system.
;
; It runs McASP0 (audio with the codec: transmit on serializer 2, receive on serializer 0)
; and, locked to every audio sample slot, the SPI DAC and ADC on McSPI0, the sixteen
; digital GPIO lines, the analog multiplexer selects and the status LED. It moves every
; sample between those peripherals and the double-buffered areas in PRU memory, and tells
; the ARM at each buffer switch which half it has begun to fill. It uses no interrupts:
; every wait is a poll of a status bit.
;
; Registers held for the whole run:
;   r2  flags (FLAG_* below)          r3  C, analog channels (8, 4 or 2)
;   r4  A, analog frames per half     r5  analog output read offset (C24)
;   r6  analog input write offset     r7  audio output read offset (C28)
;   r8  audio input write offset      r9  digital word address
;   r10 analog half bytes (A x C x 2) r12 audio half bytes (A x C)
;   r14 analog frames left in half    r15 channel index c of the current step
;   r16 analog output word (c, c + 1) r17 audio output word (two samples)
;   r18 audio input word being built  r19 analog input word being built
;   r20 McASP0                        r21 McSPI0 registers
;   r22 GPIO2 window                  r23 GPIO1 window
;   r24 shared RAM                    r27 GPIO0 window
;   r28 return address of the digital routine
;   r29 always 0
;   r0, r1 scratch; r11, r13, r25, r26 the digital routine's and the buffer switch's.

.include "shared_memory.inc"
.include "am335x.inc"
.include "digital_pins.inc"

; Bits of the flags register r2
.equ FLAG_HALF,               0           ; half being filled
.equ FLAG_ANALOG,             1           ; SPI converters serviced
.equ FLAG_TOGGLE,             2           ; next audio sample is channel 1
.equ FLAG_DIGITAL,            3           ; digital channels serviced
.equ FLAG_MUX_SHIFT,          8           ; bits 8-9: multiplexer code
.equ MUX_CODE_MASK,           3

; Multiplexer selects on R30: two 3-bit fields, bits 0-2 and 3-5; bits 6-7 are not theirs
.equ MUX_FIELD_MASK,          7
.equ MUX_HIGH_FIELD_SHIFT,    3
.equ MUX_SELECTS_MASK,        0x3F

; --- Macros ------------------------------------------------------------------------------

; r1 := the DAC word writing 16-bit \value to the output whose table nibble r0 selects.
.macro DAC_WORD value
    ldi32   r1, DAC_ADDRESS_TABLE
    lsr     r1, r1, r0
    and     r1, r1, 0xF
    lsl     r1, r1, DAC_ADDRESS_SHIFT
    mov     r0, \value
    lsl     r0, r0, DAC_VALUE_SHIFT
    or      r1, r1, r0
    ldi32   r0, DAC_COMMAND_WRITE << DAC_COMMAND_SHIFT
    or      r1, r1, r0
.endm

; One whole DAC transfer of r1; the word read back carries nothing.
.macro DAC_TRANSFER
    ldi     r0, 1 << DAC_CS_BIT
    sbbo    &r0, r27, GPIO_CLEARDATAOUT - GPIO_WINDOW_OFFSET, 4
    sbbo    &r1, r21, MCSPI_TX0, 4
dac_wait\@:
    lbbo    &r0, r21, MCSPI_CH0STAT, 4
    qbbc    dac_wait\@, r0, CHSTAT_RXS
    ldi     r0, 1 << DAC_CS_BIT
    sbbo    &r0, r27, GPIO_SETDATAOUT - GPIO_WINDOW_OFFSET, 4
    lbbo    &r0, r21, MCSPI_RX0, 4
.endm

; r1 := the ADC configuration word for input (c + \ahead) mod C.
.macro ADC_CONFIG ahead
    add     r0, r15, \ahead
    sub     r1, r3, 1
    and     r0, r0, r1
    lsl     r0, r0, ADC_CHANNEL_SHIFT
    ldi     r1, ADC_CONFIG_WORD
    or      r1, r1, r0
.endm

; Starts an ADC transfer of r1; the chip select stays low until ADC_FINISH.
.macro ADC_BEGIN
    ldi32   r0, 1 << ADC_CS_BIT
    sbbo    &r0, r23, GPIO_CLEARDATAOUT - GPIO_WINDOW_OFFSET, 4
    sbbo    &r1, r21, MCSPI_TX1, 4
.endm

; Ends the ADC transfer; \result := the 16-bit word read back.
.macro ADC_FINISH result
adc_wait\@:
    lbbo    &r0, r21, MCSPI_CH1STAT, 4
    qbbc    adc_wait\@, r0, CHSTAT_RXS
    ldi32   r0, 1 << ADC_CS_BIT
    sbbo    &r0, r23, GPIO_SETDATAOUT - GPIO_WINDOW_OFFSET, 4
    lbbo    &r0, r21, MCSPI_RX1, 4
    mov     \result, r0.w0
.endm

; McASP register at \offset := \value.
.macro MCASP_WRITE offset, value
    ldi     r0, \offset
    ldi32   r1, \value
    sbbo    &r1, r20, r0, 4
.endm

; Sets one stage bit through RGBLCTL or XGBLCTL and waits until it reads back set.
.macro MCASP_RELEASE control, bit
    lbbo    &r1, r20, \control, 4
    set     r1, r1, \bit
    sbbo    &r1, r20, \control, 4
release_wait\@:
    lbbo    &r1, r20, \control, 4
    qbbc    release_wait\@, r1, \bit
.endm

; Digital routine, one channel's direction and output level: r11 is the digital word,
; r13 the output-enable value of the channel's bank, \set and \clear that bank's output masks.
.macro DIGITAL_DIRECTION channel, set, clear
    qbbc    output\@, r11, \channel
    set     r13, r13, DIGITAL_CH\channel\()_BIT
    qba     done\@
output\@:
    clr     r13, r13, DIGITAL_CH\channel\()_BIT
    qbbc    low\@, r11, DIGITAL_LEVEL_SHIFT + \channel
    set     \set, \set, DIGITAL_CH\channel\()_BIT
    qba     done\@
low\@:
    set     \clear, \clear, DIGITAL_CH\channel\()_BIT
done\@:
.endm

; Digital routine, one input channel's level: r13 is the bank's data-in value.
.macro DIGITAL_SAMPLE channel
    qbbc    done\@, r11, \channel
    clr     r11, r11, DIGITAL_LEVEL_SHIFT + \channel
    qbbc    done\@, r13, DIGITAL_CH\channel\()_BIT
    set     r11, r11, DIGITAL_LEVEL_SHIFT + \channel
done\@:
.endm

; --- Entry ---------------------------------------------------------------------------------

    jmp     start

; --- Digital routine -----------------------------------------------------------------------
; One digital frame: the word at r9 gives every channel's direction and output level; the
; routine applies them to GPIO1 (channels 4-10) and GPIO2 (0-3, 11-15), samples the input
; lines into the word's level bits, and only then drives the outputs, so an output never
; changes before the inputs of the same frame were read. Returns through r28.w0.
digital_routine:
    lbbo    &r11, r9, 0, 4
    lbbo    &r13, r23, GPIO_OE - GPIO_WINDOW_OFFSET, 4
    ldi     r25, 0
    ldi     r26, 0
    DIGITAL_DIRECTION 4, r25, r26
    DIGITAL_DIRECTION 5, r25, r26
    DIGITAL_DIRECTION 6, r25, r26
    DIGITAL_DIRECTION 7, r25, r26
    DIGITAL_DIRECTION 8, r25, r26
    DIGITAL_DIRECTION 9, r25, r26
    DIGITAL_DIRECTION 10, r25, r26
    sbbo    &r13, r23, GPIO_OE - GPIO_WINDOW_OFFSET, 4

    lbbo    &r13, r22, GPIO_OE - GPIO_WINDOW_OFFSET, 4
    ldi     r0, 0
    ldi     r1, 0
    DIGITAL_DIRECTION 0, r0, r1
    DIGITAL_DIRECTION 1, r0, r1
    DIGITAL_DIRECTION 2, r0, r1
    DIGITAL_DIRECTION 3, r0, r1
    DIGITAL_DIRECTION 11, r0, r1
    DIGITAL_DIRECTION 12, r0, r1
    DIGITAL_DIRECTION 13, r0, r1
    DIGITAL_DIRECTION 14, r0, r1
    DIGITAL_DIRECTION 15, r0, r1
    sbbo    &r13, r22, GPIO_OE - GPIO_WINDOW_OFFSET, 4

    lbbo    &r13, r23, GPIO_DATAIN - GPIO_WINDOW_OFFSET, 4
    DIGITAL_SAMPLE 4
    DIGITAL_SAMPLE 5
    DIGITAL_SAMPLE 6
    DIGITAL_SAMPLE 7
    DIGITAL_SAMPLE 8
    DIGITAL_SAMPLE 9
    DIGITAL_SAMPLE 10
    lbbo    &r13, r22, GPIO_DATAIN - GPIO_WINDOW_OFFSET, 4
    DIGITAL_SAMPLE 0
    DIGITAL_SAMPLE 1
    DIGITAL_SAMPLE 2
    DIGITAL_SAMPLE 3
    DIGITAL_SAMPLE 11
    DIGITAL_SAMPLE 12
    DIGITAL_SAMPLE 13
    DIGITAL_SAMPLE 14
    DIGITAL_SAMPLE 15

    sbbo    &r26, r23, GPIO_CLEARDATAOUT - GPIO_WINDOW_OFFSET, 4
    sbbo    &r25, r23, GPIO_SETDATAOUT - GPIO_WINDOW_OFFSET, 4
    sbbo    &r1, r22, GPIO_CLEARDATAOUT - GPIO_WINDOW_OFFSET, 4
    sbbo    &r0, r22, GPIO_SETDATAOUT - GPIO_WINDOW_OFFSET, 4
    sbbo    &r11, r9, 0, 4
    add     r9, r9, 4
    jmp     r28.w0

; --- Start-up, also the restart after a transmit underrun --------------------------------
start:
    ldi     r29, 0
    ldi32   r24, SHARED_RAM
    ldi32   r20, MCASP0
    ldi32   r21, MCSPI0_REGS
    ldi32   r22, GPIO2_WINDOW
    ldi32   r23, GPIO1_WINDOW
    ldi32   r27, GPIO0_WINDOW

    ; Constant table of the core named by word 12: C24 = own data RAM, C28 = audio area.
    lbbo    &r0, r24, COMM_PRU_NUMBER, 4
    ldi32   r1, PRU0_CTRL
    qbne    constants_core_known, r0, 1
    ldi32   r1, PRU1_CTRL
constants_core_known:
    ldi     r0, BLOCK_INDEX_VALUE
    sbbo    &r0, r1, PRU_CTBIR0, 4
    ldi     r0, C28_POINTER_VALUE
    sbbo    &r0, r1, PRU_CTPPR0, 4
    ; Enable the OCP master port so that the system bus can be reached.
    lbco    &r0, c4, CFG_SYSCFG, 4
    clr     r0, r0, SYSCFG_STANDBY_INIT
    sbco    &r0, c4, CFG_SYSCFG, 4

    ; Flags from words 11, 12, 13 and 9.
    ldi     r2, 0
    lbbo    &r0, r24, COMM_DIGITAL_ENABLE, 4
    qbeq    flags_digital_done, r0, 0
    set     r2, r2, FLAG_DIGITAL
flags_digital_done:
    lbbo    &r0, r24, COMM_PRU_NUMBER, 4
    qbne    flags_mux_done, r0, MUX_PRU_NUMBER
    lbbo    &r0, r24, COMM_MUX_CODE, 4
    and     r0, r0, MUX_CODE_MASK
    lsl     r0, r0, FLAG_MUX_SHIFT
    or      r2, r2, r0
flags_mux_done:
    lbbo    &r0, r24, COMM_ANALOG_ENABLE, 4
    qbeq    flags_analog_done, r0, 0
    set     r2, r2, FLAG_ANALOG
flags_analog_done:
    lsr     r0, r2, FLAG_MUX_SHIFT
    qbeq    mux_selects_done, r0.b0, 0
    and     r30.b0, r30.b0, ~MUX_SELECTS_MASK & 0xFF
mux_selects_done:

    ; C: word 10 as 8, 4 or 2; 8 for the frame arithmetic without analog.
    ldi     r3, 8
    qbbc    channels_done, r2, FLAG_ANALOG
    lbbo    &r0, r24, COMM_ANALOG_CHANNELS, 4
    lsr     r1, r0, 3
    qbne    channels_done, r1, 0
    ldi     r3, 4
    lsr     r1, r0, 2
    qbne    channels_done, r1, 0
    ldi     r3, 2
channels_done:

    qbbc    spi_done, r2, FLAG_ANALOG
    ldi32   r0, CM_PER
    ldi     r1, MODULEMODE_ENABLE
    sbbo    &r1, r0, CM_PER_SPI0_CLKCTRL, 4
    ldi     r1, SYSCONFIG_SOFTRESET
    sbbo    &r1, r21, MCSPI_SYSCONFIG, 4
spi_reset_wait:
    lbbo    &r1, r21, MCSPI_SYSSTATUS, 4
    qbbc    spi_reset_wait, r1, SYSSTATUS_RESETDONE
    sbbo    &r29, r21, MCSPI_CH0CTRL, 4
    sbbo    &r29, r21, MCSPI_CH1CTRL, 4
    ldi     r1, MODULCTRL_MASTER
    sbbo    &r1, r21, MCSPI_MODULCTRL, 4
    ldi32   r1, DAC_CHCONF
    sbbo    &r1, r21, MCSPI_CH0CONF, 4
    ldi32   r1, ADC_CHCONF
    sbbo    &r1, r21, MCSPI_CH1CONF, 4
    ldi     r1, CHCTRL_EN
    sbbo    &r1, r21, MCSPI_CH0CTRL, 4
    sbbo    &r1, r21, MCSPI_CH1CTRL, 4
    ; Converter set-up. Each ADC result comes back two transfers after its configuration
    ; word, so the last two start inputs 0 and 1 and the first frame reads input 0.
    ldi32   r1, DAC_SETUP_WORD_1
    DAC_TRANSFER
    ldi     r1, ADC_CONFIG_WORD
    ADC_BEGIN
    ADC_FINISH r19.w0
    ldi32   r1, DAC_SETUP_WORD_2
    DAC_TRANSFER
    ldi     r1, ADC_CONFIG_WORD
    ADC_BEGIN
    ADC_FINISH r19.w0
    ldi     r1, ADC_CONFIG_WORD | (1 << ADC_CHANNEL_SHIFT)
    ADC_BEGIN
    ADC_FINISH r19.w0
spi_done:

    ; McASP0: two 16-bit slots per frame, MSB first, bit and frame clocks from the codec,
    ; high-frequency clock generated internally (divide by 2) and driven out.
    MCASP_WRITE MCASP_GBLCTL, 0
    MCASP_WRITE MCASP_SRCTL0, 0
    MCASP_WRITE MCASP_SRCTL1, 0
    MCASP_WRITE MCASP_SRCTL2, 0
    MCASP_WRITE MCASP_SRCTL3, 0
    MCASP_WRITE MCASP_SRCTL4, 0
    MCASP_WRITE MCASP_SRCTL5, 0
    MCASP_WRITE MCASP_PWRIDLESYSCONFIG, PWRIDLE_NO_IDLE
    MCASP_WRITE MCASP_PFUNC, 0
    MCASP_WRITE MCASP_PDIR, PDIR_AHCLKX_AXR2_OUT
    MCASP_WRITE MCASP_DLBCTL, 0
    MCASP_WRITE MCASP_DITCTL, 0
    MCASP_WRITE MCASP_RMASK, SLOT_MASK_16
    MCASP_WRITE MCASP_RFMT, FMT_16BIT_MSB_FIRST
    MCASP_WRITE MCASP_AFSRCTL, AFSCTL_2SLOT_EXTERNAL
    MCASP_WRITE MCASP_ACLKRCTL, ACLKRCTL_EXTERNAL
    MCASP_WRITE MCASP_AHCLKRCTL, AHCLKCTL_INTERNAL_DIV2
    MCASP_WRITE MCASP_RTDM, TDM_SLOTS_0_1
    MCASP_WRITE MCASP_RINTCTL, 0
    MCASP_WRITE MCASP_XMASK, SLOT_MASK_16
    MCASP_WRITE MCASP_XFMT, FMT_16BIT_MSB_FIRST
    MCASP_WRITE MCASP_AFSXCTL, AFSCTL_2SLOT_EXTERNAL
    MCASP_WRITE MCASP_ACLKXCTL, ACLKXCTL_EXTERNAL
    MCASP_WRITE MCASP_AHCLKXCTL, AHCLKCTL_INTERNAL_DIV2
    MCASP_WRITE MCASP_XTDM, TDM_SLOTS_0_1
    MCASP_WRITE MCASP_XINTCTL, 0
    MCASP_WRITE MCASP_SRCTL0, SRCTL_RECEIVER
    MCASP_WRITE MCASP_SRCTL2, SRCTL_TRANSMITTER
    MCASP_WRITE MCASP_WFIFOCTL, 0
    MCASP_WRITE MCASP_RFIFOCTL, 0
    MCASP_WRITE MCASP_XSTAT, STAT_CLEAR_ALL
    MCASP_WRITE MCASP_RSTAT, STAT_CLEAR_ALL

    ; Out of reset one stage at a time. The marker on GPIO1_28 spans about 1 ms while the
    ; high-frequency clocks settle.
    MCASP_RELEASE MCASP_RGBLCTL, GBLCTL_RHCLKRST
    MCASP_RELEASE MCASP_XGBLCTL, GBLCTL_XHCLKRST
    ldi32   r0, 1 << TIMING_MARKER_BIT
    sbbo    &r0, r23, GPIO_SETDATAOUT - GPIO_WINDOW_OFFSET, 4
    ldi32   r1, MARKER_SPIN_COUNT
marker_spin:
    sub     r1, r1, 1
    qbne    marker_spin, r1, 0
    sbbo    &r0, r23, GPIO_CLEARDATAOUT - GPIO_WINDOW_OFFSET, 4
    MCASP_RELEASE MCASP_RGBLCTL, GBLCTL_RCLKRST
    MCASP_RELEASE MCASP_XGBLCTL, GBLCTL_XCLKRST
    MCASP_RELEASE MCASP_RGBLCTL, GBLCTL_RSRCLR
    MCASP_RELEASE MCASP_XGBLCTL, GBLCTL_XSRCLR
    MCASP_WRITE MCASP_XBUF2, 0
    MCASP_RELEASE MCASP_RGBLCTL, GBLCTL_RSMRST
    MCASP_RELEASE MCASP_XGBLCTL, GBLCTL_XSMRST
    MCASP_RELEASE MCASP_RGBLCTL, GBLCTL_RFRST
    MCASP_RELEASE MCASP_XGBLCTL, GBLCTL_XFRST

    ; Half lengths from A and C (C is a power of two); half 0 first; frame counter 0.
    lbbo    &r4, r24, COMM_ANALOG_FRAMES, 4
    lmbd    r0, r3, 1
    lsl     r12, r4, r0
    lsl     r10, r12, 1
    sbbo    &r29, r24, COMM_FRAME_COUNTER, 4

    ; Releasing the transmitter moved the first silent word into the shift register; one
    ; more fills the buffer, so the first sample goes out in slot 0 of the second frame.
    ; Nothing is read here: the first slot received is slot 0 of the first frame, and the
    ; loop reads it as channel 0, keeping received frames whole.
first_slot_wait:
    lbbo    &r0, r20, MCASP_XSTAT, 4
    qbbc    first_slot_wait, r0, STAT_DATA
    ldi     r0, MCASP_XBUF2
    sbbo    &r29, r20, r0, 4

; --- One buffer half -----------------------------------------------------------------------
half_start:
    ldi     r5, 0
    ldi     r7, 0
    ldi32   r9, DIGITAL_HALF0
    qbbc    half_bases_done, r2, FLAG_HALF
    mov     r5, r10
    mov     r7, r12
    ldi32   r9, DIGITAL_HALF1
half_bases_done:
    add     r6, r5, r10
    add     r6, r6, r10
    add     r8, r7, r12
    add     r8, r8, r12
    mov     r14, r4
    qbeq    buffer_switch, r14, 0

frame_loop:
    ldi     r15, 0
step_loop:
    ; Outputs of this step: two analog channels and one audio sample, each word zeroed
    ; once read so that a half the ARM does not refill plays silence.
    qbbc    analog_read_done, r2, FLAG_ANALOG
    lbco    &r16, c24, r5, 4
    sbco    &r29, c24, r5, 4
    add     r5, r5, 4
analog_read_done:
    qbbs    sample_out_high, r2, FLAG_TOGGLE
    lbco    &r17, c28, r7, 4
    sbco    &r29, c28, r7, 4
    add     r7, r7, 4
    mov     r1, r17.w0
    qba     transmit_wait
sample_out_high:
    mov     r1, r17.w2
transmit_wait:
    lbbo    &r0, r20, MCASP_XSTAT, 4
    qbbs    start, r0, STAT_UNDRN
    qbbc    transmit_wait, r0, STAT_DATA
    ldi     r0, MCASP_XBUF2
    sbbo    &r1, r20, r0, 4
receive_wait:
    lbbo    &r0, r20, MCASP_RSTAT, 4
    qbbc    receive_wait, r0, STAT_DATA
    ldi     r0, MCASP_RBUF0
    lbbo    &r0, r20, r0, 4
    qbbs    sample_in_high, r2, FLAG_TOGGLE
    mov     r18.w0, r0.w0
    qba     sample_in_done
sample_in_high:
    mov     r18.w2, r0.w0
    sbco    &r18, c28, r8, 4
    add     r8, r8, 4
sample_in_done:
    qbbc    step_done, r2, FLAG_ANALOG

    ; Analog: DAC channel c, then input c from the ADC while input c + 2 is configured,
    ; with the digital frame done while that transfer runs.
    lsl     r0, r15, 2
    DAC_WORD r16.w0
    DAC_TRANSFER
    ADC_CONFIG 2
    ADC_BEGIN
    ; One digital frame per audio frame: on the steps that carry channel 0's sample.
    qbbc    digital_done, r2, FLAG_DIGITAL
    qbbs    digital_done, r2, FLAG_TOGGLE
    jal     r28.w0, digital_routine
digital_done:
    ADC_FINISH r19.w0
    lsl     r0, r15, 2
    add     r0, r0, 4
    DAC_WORD r16.w2
    DAC_TRANSFER
    ADC_CONFIG 3
    ADC_BEGIN
    ADC_FINISH r19.w2
    sbco    &r19, c24, r6, 4
    add     r6, r6, 4

    ; Multiplexer: the low select field advances after channels 2-3, the high one after
    ; channels 6-7, each modulo the multiplexer size.
    lsr     r0, r2, FLAG_MUX_SHIFT
    and     r0, r0, MUX_CODE_MASK
    qbeq    step_done, r0, 0
    ldi     r1, 1
    lsl     r1, r1, r0
    sub     r1, r1, 1
    qbeq    mux_low_field, r15, 2
    qbne    step_done, r15, 6
    lsr     r0, r30, MUX_HIGH_FIELD_SHIFT
    add     r0, r0, 1
    and     r0, r0, r1
    lsl     r0, r0, MUX_HIGH_FIELD_SHIFT
    and     r13.b0, r30.b0, ~(MUX_FIELD_MASK << MUX_HIGH_FIELD_SHIFT) & 0xFF
    or      r30.b0, r13.b0, r0.b0
    qba     step_done
mux_low_field:
    add     r0, r30, 1
    and     r0, r0, r1
    and     r13.b0, r30.b0, ~MUX_FIELD_MASK & 0xFF
    or      r30.b0, r13.b0, r0.b0

step_done:
    xor     r2, r2, 1 << FLAG_TOGGLE
    add     r15, r15, 2
    qbne    step_loop, r15, r3
    sub     r14, r14, 1
    qbne    frame_loop, r14, 0

; --- Buffer switch -------------------------------------------------------------------------
buffer_switch:
    xor     r2, r2, 1 << FLAG_HALF
    lsr     r0, r2, FLAG_MUX_SHIFT
    and     r0, r0, MUX_CODE_MASK
    qbeq    mux_position_done, r0, 0
    and     r0, r30, MUX_POSITION_MASK
    sbbo    &r0, r24, COMM_MUX_POSITION, 4
mux_position_done:
    and     r0, r2, 1 << FLAG_HALF
    sbbo    &r0, r24, COMM_ACTIVE_HALF, 4
    ldi     r31.b0, R31_EVENT_STROBE | (EVENT_PRU1_TO_ARM - EVENT_BASE)
    lbbo    &r0, r24, COMM_FRAME_COUNTER, 4
    add     r0, r0, r4
    sbbo    &r0, r24, COMM_FRAME_COUNTER, 4
    ; Status LED from bit 12 of the frame counter, when the ARM named one.
    lbbo    &r25, r24, COMM_LED_BANK, 8
    qbeq    led_done, r25, 0
    ldi     r1, GPIO_CLEARDATAOUT
    qbbc    led_write, r0, LED_FRAME_COUNTER_BIT
    ldi     r1, GPIO_SETDATAOUT
led_write:
    sbbo    &r26, r25, r1, 4
led_done:
    lbbo    &r0, r24, COMM_STOP_REQUEST, 4
    qbeq    half_start, r0, 0

; --- Stop ----------------------------------------------------------------------------------
    sbbo    &r29, r20, MCASP_GBLCTL, 4
    qbbc    stop_spi_done, r2, FLAG_ANALOG
    lbbo    &r0, r21, MCSPI_CH0CONF, 4
    clr     r0, r0, CHCONF_TRM_BIT1
    clr     r0, r0, CHCONF_FFEW
    sbbo    &r0, r21, MCSPI_CH0CONF, 4
    lbbo    &r0, r21, MCSPI_CH0CTRL, 4
    clr     r0, r0, CHCTRL_BIT1
    sbbo    &r0, r21, MCSPI_CH0CTRL, 4
stop_spi_done:
    lbbo    &r25, r24, COMM_LED_BANK, 8
    qbeq    stop_led_done, r25, 0
    ldi     r1, GPIO_CLEARDATAOUT
    sbbo    &r26, r25, r1, 4
stop_led_done:
    ldi     r31.b0, R31_EVENT_STROBE | (EVENT_PRU0_TO_ARM - EVENT_BASE)
    halt
