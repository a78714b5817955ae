#include "board/AudioFiles.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Reads every frame the reader decodes, a chunk at a time (a header may claim more).
bool readAll(AudioReader& reader, StereoFrames& audio, std::string& error) {
    constexpr size_t kChunk = 4096;
    audio.samples.clear();
    for (size_t decoded = kChunk; decoded == kChunk;) {
        const size_t held = audio.samples.size();
        audio.samples.resize(held + 2 * kChunk);
        reader.read(audio.samples.data() + held, kChunk);
        decoded = reader.lastDecoded();
        audio.samples.resize(held + 2 * decoded);
    }
    audio.missingFrames = reader.missingFrames();
    error = reader.decodeError();
    return error.empty();
}

} // namespace

bool decodeAudio(const uint8_t* bytes, size_t size, StereoFrames& audio, std::string& error) {
    AudioReader reader;
    return reader.open(bytes, size, error) && readAll(reader, audio, error);
}

bool readAudioFile(const std::string& path, StereoFrames& audio, std::string& error) {
    AudioReader reader;
    if (!reader.open(path, error))
        return false;
    if (readAll(reader, audio, error))
        return true;
    error = "'" + path + "': " + error;
    return false;
}

std::string outputFileError(const tarn::OutputFile& file, const std::string& path) {
    const char* reason = strerror(file.errorNumber());
    switch (file.failure()) {
    case tarn::OutputFile::Failure::create:
        // A directory or a loop of links given as the output is refused itself; otherwise
        // the directory the file was to be made in (a link's target's) is named.
        if (file.landing().empty() || file.errorNumber() == EISDIR)
            return "cannot write '" + path + "': " + reason;
        return "cannot create a file in '" + tarn::OutputFile::directoryOf(file.landing()) +
               "': " + reason;
    case tarn::OutputFile::Failure::rename:
        return "cannot rename the output into place as '" + path + "': " + reason;
    default:
        return "cannot write '" + path + "': " + reason;
    }
}

WavWriter::~WavWriter() {
    if (sndfile_)
        sf_close(static_cast<SNDFILE*>(sndfile_));
}

bool WavWriter::open(const std::string& path, std::string& error) {
    // The header gets its sizes once the audio is complete, so the output must take a seek
    // back to its start: a file or a device that seeks (/dev/null), never a pipe, whose
    // opening alone would wait for a reader.
    const char* const kNotSeekable = "': a WAV output must be able to seek back to its "
                                     "header, and a pipe cannot; write to a file";
    if (tarn::OutputFile::namesAPipe(path)) {
        error = "cannot write '" + path + kNotSeekable;
        return false;
    }
    int fd = file_.create(path);
    if (fd < 0) {
        error = outputFileError(file_, path);
        return false;
    }
    if (!file_.seekable()) {
        error = "cannot write '" + path + kNotSeekable;
        file_.discard();
        return false;
    }
    SF_INFO info{};
    info.samplerate = kBoardSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!sf) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        file_.descriptorClosed();
        return false;
    }
    file_.descriptorClosed(); // libsndfile closes it
    sndfile_ = sf;
    path_ = path;
    return true;
}

bool WavWriter::write(const int16_t* frames, size_t count) {
    if (!sndfile_ || failed_)
        return false;
    // A short count is a failure too, and it is permanent: later calls return false without
    // writing.
    if (sf_writef_short(static_cast<SNDFILE*>(sndfile_), frames, sf_count_t(count)) !=
        sf_count_t(count))
        failed_ = true;
    return !failed_;
}

bool WavWriter::finish(bool keep, std::string& error) {
    bool ok = !failed_;
    // libsndfile keeps the reason of the write that failed (a full disk) until the close.
    if (failed_)
        error = "cannot write '" + path_ + "': " + sf_strerror(static_cast<SNDFILE*>(sndfile_));
    if (sndfile_ && sf_close(static_cast<SNDFILE*>(sndfile_)) != 0 && ok) {
        error = "completing the audio output failed";
        ok = false;
    }
    sndfile_ = nullptr;
    if (!keep || !ok) {
        file_.discard();
        return ok;
    }
    if (file_.commit())
        return true;
    error = outputFileError(file_, path_);
    return false;
}

} // namespace sim
