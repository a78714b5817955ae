// Real-time printing: each thread formats into its own lock-free buffer; one printer thread
// drains every buffer to its stream (or the test sink), in order of printing.
//
// The printing thread only formats and copies: its first print allocates its buffer (and may
// start the printer), every later one takes no lock, allocates nothing and makes no system
// call. A buffer that has no room drops the text, counts the drop and returns -ENOSPC; the
// count is reported once as the process ends. The printer runs with normal scheduling, whatever
// the thread that printed first, since it makes blocking writes.

#include "rtdk.h"

#include "SpscRing.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <span>

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define TARN_HAS_RTSAN 1
#endif
#endif

namespace {

constexpr size_t kBufferBytes = 65536;
constexpr size_t kStackTextBytes = 512;
constexpr long kPrinterPeriodNs = 5000000;

// One printed text in a buffer: the header, then the text, padded to 8 bytes. An entry never
// wraps: when it does not fit before the end of the slots, the end is padded (with a Wrap
// header when there is room for one) and the entry starts again at slot 0.
enum class EntryKind : uint32_t { Text, Wrap };
struct EntryHeader {
    uint64_t sequence;
    FILE* stream;
    uint32_t length;
    EntryKind kind;
};
static_assert(sizeof(EntryHeader) % 8 == 0);

// Room for the header and the text with its terminator (a long text is formatted in place, and
// the formatter always ends it with a 0 byte), rounded up to 8 bytes.
constexpr size_t entryBytes(size_t length) {
    return sizeof(EntryHeader) + ((length + 1 + 7) & ~size_t{7});
}

// One thread's buffer: the thread is the ring's producer, the drain (under gDrainLock) its
// consumer. A thread that ends hands its buffer on to the next new printing thread through
// `owned` (released by the old owner, taken with acquire by the new one).
struct PrintBuffer {
    tarn::SpscRing<unsigned char> ring{kBufferBytes};
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> owned{true};
    PrintBuffer* next = nullptr;
};

// A text waiting at the front of a buffer.
struct Waiting {
    EntryHeader header;
    const char* text;
};

std::atomic<PrintBuffer*> gBuffers{nullptr};
std::atomic<uint64_t> gSequence{0};
std::atomic<rt_print_sink_fn> gSink{nullptr};
std::atomic<void*> gSinkUser{nullptr};
std::atomic<bool> gExiting{false};
pthread_mutex_t gDrainLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t gPrinterOnce = PTHREAD_ONCE_INIT;
pthread_once_t gRetireKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t gRetireKey;

thread_local PrintBuffer* tBuffer = nullptr;

// The drain: the oldest text of `buffer` not yet taken, skipping the padding before a wrap.
// An entry never wraps, so a run shorter than a header, or one that starts with a Wrap
// header, is padding up to the end of the slots.
bool peek(PrintBuffer* buffer, Waiting& waiting) {
    for (;;) {
        std::span<unsigned char> run = buffer->ring.readableRun();
        if (run.empty())
            return false;
        if (run.size() >= sizeof(EntryHeader)) {
            std::memcpy(&waiting.header, run.data(), sizeof(EntryHeader));
            if (waiting.header.kind == EntryKind::Text) {
                waiting.text = reinterpret_cast<const char*>(run.data() + sizeof(EntryHeader));
                return true;
            }
        }
        buffer->ring.pop(run.size());
    }
}

// Caller holds gDrainLock. Hands over every text printed so far, oldest first across threads.
void drainLocked() {
    bool wrote = false;
    for (;;) {
        PrintBuffer* oldest = nullptr;
        Waiting oldestText{};
        for (PrintBuffer* buffer = gBuffers.load(std::memory_order_acquire); buffer;
             buffer = buffer->next) {
            Waiting text;
            if (peek(buffer, text) &&
                (!oldest || text.header.sequence < oldestText.header.sequence)) {
                oldest = buffer;
                oldestText = text;
            }
        }
        if (!oldest)
            break;
        const EntryHeader& header = oldestText.header;
        if (rt_print_sink_fn sink = gSink.load(std::memory_order_acquire)) {
            sink(header.stream, oldestText.text, header.length,
                 gSinkUser.load(std::memory_order_acquire));
        } else {
            fwrite(oldestText.text, 1, header.length, header.stream);
            wrote = true;
        }
        oldest->ring.pop(entryBytes(header.length));
    }
    if (wrote)
        fflush(nullptr);
}

void drainAll() {
    pthread_mutex_lock(&gDrainLock);
    drainLocked();
    pthread_mutex_unlock(&gDrainLock);
}

unsigned long droppedCount() {
    unsigned long dropped = 0;
    for (PrintBuffer* buffer = gBuffers.load(std::memory_order_acquire); buffer;
         buffer = buffer->next)
        dropped += buffer->dropped.load(std::memory_order_relaxed);
    return dropped;
}

void drainAtExit() {
    pthread_mutex_lock(&gDrainLock);
    drainLocked();
    gExiting.store(true);
    pthread_mutex_unlock(&gDrainLock);
    if (unsigned long dropped = droppedCount())
        fprintf(stderr, "rt_print: %lu texts were dropped because a print buffer was full\n",
                dropped);
}

void* printerLoop(void*) {
    for (;;) {
        timespec period{0, kPrinterPeriodNs};
        nanosleep(&period, nullptr);
        pthread_mutex_lock(&gDrainLock);
        if (!gExiting.load())
            drainLocked();
        pthread_mutex_unlock(&gDrainLock);
    }
    return nullptr;
}

// Started by the first print, which may come from a SCHED_FIFO task: the printer does not
// inherit that, as it makes blocking writes.
void startPrinter() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_OTHER);
    sched_param normal{};
    pthread_attr_setschedparam(&attributes, &normal);
    pthread_t printer;
    pthread_create(&printer, &attributes, printerLoop, nullptr);
    pthread_attr_destroy(&attributes);
    atexit(drainAtExit);
}

// A thread that ends gives its buffer back; the next new printing thread takes it over (after
// whatever the old thread left in it, so nothing is lost or reordered).
void retireBuffer(void* buffer) {
    tBuffer = nullptr;
    static_cast<PrintBuffer*>(buffer)->owned.store(false, std::memory_order_release);
}

void makeRetireKey() {
    pthread_key_create(&gRetireKey, retireBuffer);
}

PrintBuffer* claimBuffer() {
    for (PrintBuffer* buffer = gBuffers.load(std::memory_order_acquire); buffer;
         buffer = buffer->next) {
        bool expected = false;
        if (buffer->owned.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return buffer;
    }
    PrintBuffer* buffer = new (std::nothrow) PrintBuffer;
    if (!buffer)
        return nullptr;
    if (buffer->ring.capacity() == 0) {
        delete buffer;
        return nullptr;
    }
    buffer->next = gBuffers.load(std::memory_order_relaxed);
    while (!gBuffers.compare_exchange_weak(buffer->next, buffer, std::memory_order_release)) {
    }
    return buffer;
}

// A thread's first print: the one time it may allocate and start a thread (unchecked at
// compile time, as RealtimeSanitizer is told here too).
TARN_UNCHECKED_BEGIN
PrintBuffer* firstPrintSetUp() TARN_NONBLOCKING {
#ifdef TARN_HAS_RTSAN
    __rtsan::ScopedDisabler setUpMayAllocate;
#endif
    pthread_once(&gPrinterOnce, startPrinter);
    pthread_once(&gRetireKeyOnce, makeRetireKey);
    PrintBuffer* buffer = claimBuffer();
    if (buffer)
        pthread_setspecific(gRetireKey, buffer);
    return buffer;
}
TARN_UNCHECKED_END

// Full-buffer policy: a text that does not fit is dropped and counted. Otherwise returns the
// contiguous place for the entry of a text of `length` bytes, padding the end of the slots
// first when the entry fits only from slot 0.
unsigned char* reserve(PrintBuffer* buffer, size_t length) TARN_NONBLOCKING {
    tarn::SpscRing<unsigned char>& ring = buffer->ring;
    size_t bytes = entryBytes(length);
    // The free room is read once, before the run: the drain may free more at any moment, and
    // the run (taken after) is then at least as long as this room allows. A run shorter than
    // that room can only stop at the end of the slots, so padding it out is safe; comparing
    // with a room read after the run could mistake a run that stops at the drain's position
    // for one that reaches the end, and place the entry over texts not yet taken.
    size_t free = ring.writeAvailable();
    std::span<unsigned char> run = ring.writableRun();
    if (length <= UINT32_MAX && run.size() >= bytes)
        return run.data();
    if (length <= UINT32_MAX && run.size() < free && free - run.size() >= bytes) {
        if (run.size() >= sizeof(EntryHeader)) {
            EntryHeader wrap{0, nullptr, 0, EntryKind::Wrap};
            std::memcpy(run.data(), &wrap, sizeof wrap);
        }
        ring.publish(run.size());
        return ring.writableRun().data();
    }
    buffer->dropped.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

// The thread's buffer is a thread-local pointer and the text is formatted with vsnprintf into
// the stack and the ring: neither waits, neither is declared so (unchecked at compile time).
TARN_UNCHECKED_BEGIN
int vprintTo(FILE* stream, const char* format, va_list args) TARN_NONBLOCKING {
    PrintBuffer* buffer = tBuffer;
    if (!buffer) {
        buffer = firstPrintSetUp();
        if (!buffer)
            return -1;
        tBuffer = buffer;
    }
    va_list again;
    va_copy(again, args);
    char text[kStackTextBytes];
    int length = vsnprintf(text, sizeof text, format, args);
    if (length >= 0) {
        size_t size = static_cast<size_t>(length);
        if (unsigned char* place = reserve(buffer, size)) {
            EntryHeader header{gSequence.fetch_add(1, std::memory_order_relaxed), stream,
                               static_cast<uint32_t>(size), EntryKind::Text};
            std::memcpy(place, &header, sizeof header);
            char* textPlace = reinterpret_cast<char*>(place + sizeof header);
            if (size < sizeof text)
                memcpy(textPlace, text, size);
            else
                vsnprintf(textPlace, size + 1, format, again);
            buffer->ring.publish(entryBytes(size));
        } else {
            length = -ENOSPC;
        }
    }
    va_end(again);
    return length;
}
TARN_UNCHECKED_END

} // namespace

extern "C" int rt_printf(const char* format, ...) TARN_NONBLOCKING {
    va_list args;
    va_start(args, format);
    int result = vprintTo(stdout, format, args);
    va_end(args);
    return result;
}

extern "C" int rt_fprintf(FILE* stream, const char* format, ...) TARN_NONBLOCKING {
    va_list args;
    va_start(args, format);
    int result = vprintTo(stream, format, args);
    va_end(args);
    return result;
}

extern "C" void rt_print_auto_init(int enable) {
    if (enable)
        pthread_once(&gPrinterOnce, startPrinter);
}

extern "C" void rt_print_set_sink(rt_print_sink_fn sink, void* user) {
    pthread_mutex_lock(&gDrainLock);
    gSinkUser.store(user, std::memory_order_release);
    gSink.store(sink, std::memory_order_release);
    pthread_mutex_unlock(&gDrainLock);
}

extern "C" void rt_print_flush_all(void) {
    drainAll();
}

extern "C" unsigned long rt_print_dropped_count(void) {
    return droppedCount();
}
