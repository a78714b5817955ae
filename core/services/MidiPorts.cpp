// Opening every raw MIDI port of every sound card.

#include "Midi.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// 1 when the subdevice has a stream in that direction, 0 when it has none (-ENXIO), else
// the ALSA error. `info` holds the answer afterwards.
int hasStream(snd_ctl_t* ctl, snd_rawmidi_info_t* info, int device, int subdevice,
              snd_rawmidi_stream_t stream) {
    snd_rawmidi_info_set_device(info, device);
    snd_rawmidi_info_set_subdevice(info, subdevice);
    snd_rawmidi_info_set_stream(info, stream);
    int result = snd_ctl_rawmidi_info(ctl, info);
    if (result == -ENXIO)
        return 0;
    return result < 0 ? result : 1;
}

int is_output(snd_ctl_t* ctl, snd_rawmidi_info_t* info, int device, int subdevice) {
    return hasStream(ctl, info, device, subdevice, SND_RAWMIDI_STREAM_OUTPUT);
}

int is_input(snd_ctl_t* ctl, snd_rawmidi_info_t* info, int device, int subdevice) {
    return hasStream(ctl, info, device, subdevice, SND_RAWMIDI_STREAM_INPUT);
}

// The larger of the device's input and output subdevice counts.
int subdeviceCount(snd_ctl_t* ctl, snd_rawmidi_info_t* info, int device) {
    int count = 0;
    for (snd_rawmidi_stream_t stream : {SND_RAWMIDI_STREAM_INPUT, SND_RAWMIDI_STREAM_OUTPUT}) {
        snd_rawmidi_info_set_device(info, device);
        snd_rawmidi_info_set_subdevice(info, 0);
        snd_rawmidi_info_set_stream(info, stream);
        if (snd_ctl_rawmidi_info(ctl, info) == 0) {
            int streamCount = static_cast<int>(snd_rawmidi_info_get_subdevices_count(info));
            if (streamCount > count)
                count = streamCount;
        }
    }
    return count;
}

// Every subdevice with an output stream is written and also read (its input, if it has
// none, fails with the open's message); one with only an input stream is read. Returns
// false when a probe fails, which ends the whole enumeration.
bool openDevicePorts(snd_ctl_t* ctl, int card, int device, std::vector<Midi*>& ports,
                     bool useParser) {
    snd_rawmidi_info_t* info;
    snd_rawmidi_info_alloca(&info);
    int count = subdeviceCount(ctl, info, device);
    for (int subdevice = 0; subdevice < count; ++subdevice) {
        int output = is_output(ctl, info, device, subdevice);
        int input = output == 0 ? is_input(ctl, info, device, subdevice) : 0;
        int failed = output < 0 ? output : input;
        if (failed < 0) {
            error("cannot get rawmidi information %d:%d: %s", card, device, snd_strerror(failed));
            return false;
        }
        if (output == 0 && input == 0)
            continue;
        Midi* port = new Midi();
        ports.push_back(port);
        int index = static_cast<int>(ports.size()) - 1;
        char name[32];
        std::snprintf(name, sizeof name, "hw:%d,%d,%d", card, device, subdevice);
        const char* deviceName = snd_rawmidi_info_get_name(info);
        const char* subdeviceName = snd_rawmidi_info_get_subdevice_name(info);
        std::printf("Port %d, Reading from: %s, %s %s\n", index, name, deviceName, subdeviceName);
        port->readFrom(name);
        port->enableParser(useParser);
        if (output == 1) {
            std::printf("Port %d, Writing to: %s %s %s\n", index, name, deviceName, subdeviceName);
            port->writeTo(name);
        }
    }
    return true;
}

// Returns false when the enumeration must stop.
bool openCardPorts(int card, std::vector<Midi*>& ports, bool useParser) {
    char name[32];
    std::snprintf(name, sizeof name, "hw:%d", card);
    snd_ctl_t* ctl;
    int result = snd_ctl_open(&ctl, name, 0);
    if (result < 0) {
        error("cannot open control for card %d: %s\n", card, snd_strerror(result));
        return false;
    }
    bool keepGoing = true;
    for (int device = -1;;) {
        result = snd_ctl_rawmidi_next_device(ctl, &device);
        if (result < 0) {
            error("cannot determine device number: %s", snd_strerror(result));
            break;
        }
        if (device < 0)
            break;
        if (!openDevicePorts(ctl, card, device, ports, useParser)) {
            keepGoing = false;
            break;
        }
    }
    snd_ctl_close(ctl);
    return keepGoing;
}
} // namespace

void Midi::createAllPorts(std::vector<Midi*>& ports, bool useParser) {
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        if (!openCardPorts(card, ports, useParser))
            return;
    }
}
