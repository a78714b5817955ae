// Buffered file logger: per-instance float rings drained by one shared writer task.

#include "WriteFile.h"

#include "FloatFormat.h"
#include "Tarn.h"

#include <rtdk.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <unistd.h>

namespace {
constexpr int kWriterPriority = 60;
constexpr char kWriterTaskName[] = "writeAllFilesTask";
constexpr int kRingFloatsPerValue = 100000;
constexpr int kLineBufferLength = 1000;
constexpr int kBinaryBlockFloats = 4096;
constexpr char kDefaultHeader[] = "variable=[\n";
constexpr char kDefaultFooter[] = "];\n";
constexpr int kMicrosecondsPerMillisecond = 1000;
} // namespace

bool WriteFile::staticConstructed = false;
std::atomic<bool> WriteFile::threadRunning{false};
std::atomic<bool> WriteFile::threadIsExiting{false};
AuxiliaryTask WriteFile::writeAllFilesTask = nullptr;
unsigned WriteFile::writerGeneration = 0;
std::atomic<int> WriteFile::sleepTimeMs{1};

// The writer alone reads and writes `served`; `next` is stored once, with release, by init.
struct WriteFile::Registration {
    WriteFile* instance;
    std::atomic<Registration*> next{nullptr};
    bool served = false;
};
std::atomic<WriteFile::Registration*> WriteFile::firstRegistration{nullptr};
WriteFile::Registration* WriteFile::lastRegistration = nullptr;
std::atomic<int> WriteFile::registrationCount{0};

// Until init and setFileType run, an instance is an unopened text file with no format,
// so that a stray `log` stores nothing.
WriteFile::WriteFile()
    : echo(false), echoCount(0), echoInterval(1), header(nullptr), footer(nullptr),
      lineBuffer(nullptr), lineBufferLength(0), echoedAhead(0), handedOver(false), format(nullptr),
      lineLength(0), fileType(writeFileText), file(nullptr), path(nullptr) {}

WriteFile::~WriteFile() {
    std::free(format);
    std::free(header);
    std::free(footer);
    std::free(path);
    delete[] lineBuffer;
}

void WriteFile::init(const char* filename) {
    allocateAndCopyString(filename, &path);
    file = std::fopen(filename, "w");
    if (!file)
        std::fprintf(stderr, "WriteFile: unable to open %s for writing: %s\n", filename,
                     std::strerror(errno));
    lineLength = 0;
    echo = false;
    ring.reset();
    echoedAhead = 0;
    handedOver.store(false, std::memory_order_relaxed);
    sleepTimeMs.store(1, std::memory_order_relaxed);
    lineBufferLength = kLineBufferLength;
    delete[] lineBuffer;
    lineBuffer = new char[lineBufferLength];
    lineBuffer[0] = '\0';
    setHeader(kDefaultHeader);
    setFooter(kDefaultFooter);
    forgetDeletedWriter();
    if (!staticConstructed)
        staticConstructor();
    echoCount = 0;
    echoInterval = 1;
    registerInstance();
}

// Last in init, so that a writer walking the list sees the instance's defaults.
void WriteFile::registerInstance() {
    auto* registration = new Registration{this};
    if (lastRegistration)
        lastRegistration->next.store(registration, std::memory_order_release);
    else
        firstRegistration.store(registration, std::memory_order_release);
    lastRegistration = registration;
    registrationCount.fetch_add(1, std::memory_order_relaxed);
}

template <typename Action> void WriteFile::forEachRegistered(bool servedOnly, Action action) {
    for (Registration* registration = firstRegistration.load(std::memory_order_acquire);
         registration; registration = registration->next.load(std::memory_order_acquire)) {
        if (!servedOnly || registration->served)
            action(registration->instance);
    }
}

// Writer: takes on every registered instance (`all`, as it starts) or those handed over by
// their first `log`.
void WriteFile::adoptRegistered(bool all) {
    for (Registration* registration = firstRegistration.load(std::memory_order_acquire);
         registration; registration = registration->next.load(std::memory_order_acquire)) {
        if (all || registration->instance->handedOver.load(std::memory_order_acquire))
            registration->served = true;
    }
}

void WriteFile::staticConstructor() {
    threadIsExiting = false;
    staticConstructed = true;
    writerGeneration = Tarn_auxiliaryTaskGeneration();
    writeAllFilesTask = Tarn_createAuxiliaryTask(run, kWriterPriority, kWriterTaskName, false);
}

// The audio clean-up deletes every auxiliary task, the writer included. A later start-up
// in the same process then gets a writer of its own, serving only the instances initialised
// for it: the earlier ones had their files closed by the old writer and may be gone.
void WriteFile::forgetDeletedWriter() {
    if (!staticConstructed || writerGeneration == Tarn_auxiliaryTaskGeneration())
        return;
    staticConstructed = false;
    writeAllFilesTask = nullptr;
    Registration* registration = firstRegistration.exchange(nullptr);
    while (registration) {
        Registration* next = registration->next.load(std::memory_order_relaxed);
        delete registration;
        registration = next;
    }
    lastRegistration = nullptr;
    registrationCount.store(0, std::memory_order_relaxed);
}

// The writer's handle, or null when there is none or it has been deleted.
AuxiliaryTask WriteFile::writerTask() {
    if (writerGeneration != Tarn_auxiliaryTaskGeneration())
        return nullptr;
    return writeAllFilesTask;
}

void WriteFile::setFileType(WriteFileType newFileType) {
    fileType = newFileType;
    if (fileType == writeFileBinary) {
        lineLength = 1;
        replaceRing();
    }
}

void WriteFile::setFormat(const char* newFormat) {
    if (!splitFloatFormat(newFormat, formatTokens)) {
        std::fprintf(stderr,
                     "WriteFile: format \"%s\" refused: every conversion must be a single "
                     "floating-point one (%%f %%F %%e %%E %%g %%G %%a %%A); nothing will be "
                     "logged\n",
                     newFormat);
        clearFormat();
        return;
    }
    allocateAndCopyString(newFormat, &format);
    lineLength = static_cast<int>(formatTokens.size());
    replaceRing();
}

// A refused format leaves no format and no ring, so that `log` stores nothing.
void WriteFile::clearFormat() {
    std::free(format);
    format = nullptr;
    formatTokens.clear();
    lineLength = 0;
    replaceRing();
}

void WriteFile::setLineLength(int newLineLength) {
    lineLength = newLineLength;
    replaceRing();
}

// A line length of 0 (a format without conversions) gives no ring at all: a ring of zero
// slots would have `log` store past its end.
void WriteFile::replaceRing() {
    ring.reset();
    echoedAhead = 0;
    if (lineLength <= 0)
        return;
    ring.reset(new (std::nothrow)
                   tarn::SpscRing<float>(static_cast<size_t>(lineLength) * kRingFloatsPerValue));
    if (!ring || ring->capacity() == 0) {
        std::fprintf(stderr, "Unable to allocate memory for the WriteFile buffer\n");
        ring.reset();
    }
}

int WriteFile::ringLength() const {
    return ring ? static_cast<int>(ring->capacity()) : 0;
}

void WriteFile::setEcho(bool newEcho) {
    echo = newEcho;
}

void WriteFile::setEchoInterval(int n) {
    echoInterval = n;
    echo = n != 0;
}

void WriteFile::setHeader(const char* newHeader) {
    allocateAndCopyString(newHeader, &header);
    sanitizeString(header);
}

void WriteFile::setFooter(const char* newFooter) {
    allocateAndCopyString(newFooter, &footer);
}

// Full-ring policy: the warning comes when the value leaves one free slot; a value that finds
// no slot is dropped. The second position printed is the binary reader's, which stays at 0
// in text mode.
void WriteFile::log(float value) {
    if (!handedOver.load(std::memory_order_relaxed))
        handedOver.store(true, std::memory_order_release);
    if (!ring || (fileType == writeFileText && !format))
        return;
    if (ring->tryPush(value) && ring->writeAvailable() == 1) {
        int binaryReadPosition =
            fileType == writeFileBinary ? static_cast<int>(ring->readSlot()) : 0;
        rt_fprintf(stderr,
                   "%d %d WriteFile: pointers crossed, you should probably slow down your "
                   "writing to disk\n",
                   static_cast<int>(ring->writeSlot()), binaryReadPosition);
    }
    if (threadRunning.load(std::memory_order_acquire))
        return;
    if (AuxiliaryTask writer = writerTask())
        Tarn_scheduleAuxiliaryTask(writer);
}

void WriteFile::log(const float* values, int count) {
    for (int i = 0; i < count; ++i)
        log(values[i]);
}

void WriteFile::echoText(const char* text) {
    if (!echo)
        return;
    if (++echoCount == echoInterval) {
        echoCount = 0;
        std::printf("%s", text);
    }
}

void WriteFile::print(const char* text) {
    echoText(text);
    if (fileType == writeFileText && file)
        std::fputs(text, file);
}

void WriteFile::writeLine() {
    formLine();
}

// Values waiting for text lines: in text mode every waiting value, in binary mode those the
// echo has not formatted yet.
int WriteFile::waitingForLines() {
    if (!ring)
        return 0;
    return static_cast<int>(ring->readAvailable() - echoedAhead);
}

// Forms and emits one line if a value waits for every token. In text mode the line's values
// leave the ring; in binary mode they stay for the binary writes.
bool WriteFile::formLine() {
    if (!echo && fileType != writeFileText)
        return false;
    if (waitingForLines() < static_cast<int>(formatTokens.size()))
        return false;
    int used = 0;
    lineBuffer[0] = '\0';
    size_t offset = fileType == writeFileText ? 0 : echoedAhead;
    for (const std::string& token : formatTokens) {
        double value = ring->peek(offset++);
        // Each token holds exactly one floating-point conversion (checked by setFormat).
        int length =
            std::snprintf(lineBuffer + used, lineBufferLength - used, token.c_str(), value);
        if (length > 0)
            used = std::min(used + length, lineBufferLength - 1);
    }
    if (fileType == writeFileText)
        ring->pop(formatTokens.size());
    else
        echoedAhead += formatTokens.size();
    echoText(lineBuffer);
    if (fileType == writeFileText && file)
        std::fputs(lineBuffer, file);
    return true;
}

// Binary mode: `count` values have been written and leave the ring.
void WriteFile::releaseValues(size_t count) {
    ring->pop(count);
    echoedAhead -= std::min(echoedAhead, count);
}

void WriteFile::writeOutput(bool flush) {
    while ((echo || fileType == writeFileText) && !formatTokens.empty() && lineLength >= 1 &&
           waitingForLines() >= lineLength && formLine()) {
    }
    if (fileType == writeFileText || !file || !ring)
        return;
    bool wrote = writeBinaryBlocks();
    if (flush)
        wrote = flushBinaryValues() || wrote;
    if (wrote) {
        std::fflush(file);
        fsync(fileno(file));
    }
}

// Writes whole blocks while more than a block waits. Returns whether anything was written.
bool WriteFile::writeBinaryBlocks() {
    bool wrote = false;
    while (ring->readAvailable() > static_cast<size_t>(kBinaryBlockFloats)) {
        std::span<float> run = ring->readableRun();
        size_t wanted = std::min<size_t>(kBinaryBlockFloats, run.size());
        size_t written = std::fwrite(run.data(), sizeof(float), wanted, file);
        if (written > 0)
            wrote = true;
        releaseValues(written);
        if (written != wanted)
            break;
    }
    return wrote;
}

// Writes every value left, one at a time. Returns whether anything was written.
bool WriteFile::flushBinaryValues() {
    bool wrote = false;
    while (const float* value = ring->front()) {
        if (std::fwrite(value, sizeof(float), 1, file) != 1)
            break;
        wrote = true;
        releaseValues(1);
    }
    return wrote;
}

void WriteFile::writeHeader() {
    echoText(header);
    if (fileType == writeFileText && file)
        std::fputs(header, file);
}

void WriteFile::writeFooter() {
    echoText(footer);
    if (!file)
        return;
    if (fileType == writeFileText)
        std::fputs(footer, file);
    // A write that failed on the way (a full disk) shows in the stream's error flag.
    const bool failed = std::fflush(file) != 0 || std::ferror(file);
    if (std::fclose(file) != 0 || failed)
        std::fprintf(stderr, "WriteFile: writing %s failed; the file is incomplete\n", path);
    file = nullptr;
}

float WriteFile::getBufferStatus() {
    if (!ring)
        return 0.0f;
    return 1.0f - static_cast<float>(getOffset()) / static_cast<float>(ringLength());
}

int WriteFile::getOffset() {
    return ring ? static_cast<int>(ring->size()) : 0;
}

int WriteFile::getOffsetFromPointer(int pointer) {
    int waiting = (ring ? static_cast<int>(ring->writeSlot()) : 0) - pointer;
    return waiting < 0 ? waiting + ringLength() : waiting;
}

void WriteFile::allocateAndCopyString(const char* text, char** target) {
    std::free(*target);
    *target = strdup(text);
}

// The instances registered before the writer says it runs are served from the start; any
// later one only once its first `log` has handed it over, after its configuration.
void WriteFile::run() {
    adoptRegistered(true);
    threadRunning.store(true, std::memory_order_release);
    forEachRegistered(true, [](WriteFile* instance) { instance->writeHeader(); });
    while (!threadShouldExit()) {
        adoptRegistered(false);
        forEachRegistered(true, [](WriteFile* instance) { instance->writeOutput(false); });
        usleep(sleepTimeMs.load(std::memory_order_relaxed) * kMicrosecondsPerMillisecond);
    }
    adoptRegistered(false);
    forEachRegistered(true, [](WriteFile* instance) { instance->writeOutput(true); });
    forEachRegistered(true, [](WriteFile* instance) { instance->writeFooter(); });
    threadRunning.store(false, std::memory_order_release);
}

// Starting the task here, off the audio task, leaves `log` only the resume.
void WriteFile::startThread() {
    AuxiliaryTask writer = writerTask();
    if (!writer)
        return;
    Tarn_startAuxiliaryTask(writer);
    Tarn_scheduleAuxiliaryTask(writer);
}

void WriteFile::stopThread() {
    threadIsExiting = true;
}

bool WriteFile::threadShouldExit() {
    return Tarn_shouldStop() != 0 || threadIsExiting.load();
}

bool WriteFile::isThreadRunning() {
    return threadRunning.load();
}

int WriteFile::getNumInstances() {
    return registrationCount.load(std::memory_order_relaxed);
}

void WriteFile::writeAllOutputs(bool flush) {
    forEachRegistered(false, [flush](WriteFile* instance) { instance->writeOutput(flush); });
}

void WriteFile::writeAllHeaders() {
    forEachRegistered(false, [](WriteFile* instance) { instance->writeHeader(); });
}

void WriteFile::writeAllFooters() {
    forEachRegistered(false, [](WriteFile* instance) { instance->writeFooter(); });
}

void WriteFile::sanitizeString(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == '%')
            *p = ' ';
    }
}
