// Real-time printing: each thread formats into its own lock-free buffer; one printer thread
// drains every buffer to its stream (or the test sink), in order of printing.
//
// The printing thread only formats and copies: its first print allocates its buffer (and may
// start the printer), every later one takes no lock, allocates nothing and makes no system
// call. A buffer that has no room drops the text and counts the drop.

#include "rtdk.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>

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

// One printed text in a buffer: the header, then the text, padded to 8 bytes. A Wrap header
// (or an end gap too short for a header) sends the reader back to the start of the buffer.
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

// One thread's ring: the thread is its only writer, the drain (under gDrainLock) its only
// reader. head and tail count bytes since the start and never wrap.
struct PrintBuffer {
    alignas(64) std::atomic<uint64_t> head{0};
    alignas(64) std::atomic<uint64_t> tail{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> owned{true};
    PrintBuffer* next = nullptr;
    alignas(8) unsigned char bytes[kBufferBytes];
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

// The drain: returns the oldest text of `buffer` not yet taken, skipping wrap marks.
const EntryHeader* peek(PrintBuffer* buffer) {
    uint64_t tail = buffer->tail.load(std::memory_order_relaxed);
    uint64_t head = buffer->head.load(std::memory_order_acquire);
    while (tail != head) {
        size_t offset = tail % kBufferBytes;
        size_t toEnd = kBufferBytes - offset;
        const auto* header = reinterpret_cast<const EntryHeader*>(buffer->bytes + offset);
        if (toEnd >= sizeof(EntryHeader) && header->kind == EntryKind::Text) {
            buffer->tail.store(tail, std::memory_order_release);
            return header;
        }
        tail += toEnd;
    }
    buffer->tail.store(tail, std::memory_order_release);
    return nullptr;
}

// Caller holds gDrainLock. Hands over every text printed so far, oldest first across threads.
void drainLocked() {
    bool wrote = false;
    for (;;) {
        PrintBuffer* oldest = nullptr;
        const EntryHeader* oldestHeader = nullptr;
        for (PrintBuffer* buffer = gBuffers.load(std::memory_order_acquire); buffer;
             buffer = buffer->next) {
            const EntryHeader* header = peek(buffer);
            if (header && (!oldestHeader || header->sequence < oldestHeader->sequence)) {
                oldest = buffer;
                oldestHeader = header;
            }
        }
        if (!oldest)
            break;
        const char* text = reinterpret_cast<const char*>(oldestHeader + 1);
        if (rt_print_sink_fn sink = gSink.load(std::memory_order_acquire)) {
            sink(oldestHeader->stream, text, oldestHeader->length,
                 gSinkUser.load(std::memory_order_acquire));
        } else {
            fwrite(text, 1, oldestHeader->length, oldestHeader->stream);
            wrote = true;
        }
        oldest->tail.fetch_add(entryBytes(oldestHeader->length), std::memory_order_release);
    }
    if (wrote)
        fflush(nullptr);
}

void drainAll() {
    pthread_mutex_lock(&gDrainLock);
    drainLocked();
    pthread_mutex_unlock(&gDrainLock);
}

void drainAtExit() {
    pthread_mutex_lock(&gDrainLock);
    drainLocked();
    gExiting.store(true);
    pthread_mutex_unlock(&gDrainLock);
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

void startPrinter() {
    pthread_t printer;
    if (pthread_create(&printer, nullptr, printerLoop, nullptr) == 0)
        pthread_detach(printer);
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
        if (buffer->owned.compare_exchange_strong(expected, true))
            return buffer;
    }
    PrintBuffer* buffer = new (std::nothrow) PrintBuffer;
    if (!buffer)
        return nullptr;
    buffer->next = gBuffers.load(std::memory_order_relaxed);
    while (!gBuffers.compare_exchange_weak(buffer->next, buffer, std::memory_order_release)) {
    }
    return buffer;
}

// A thread's first print: the one time it may allocate and start a thread.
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

// Reserves room for a text of `length` bytes and returns where it goes, or null (dropped).
char* reserve(PrintBuffer* buffer, FILE* stream, size_t length) TARN_NONBLOCKING {
    size_t bytes = entryBytes(length);
    uint64_t head = buffer->head.load(std::memory_order_relaxed);
    uint64_t tail = buffer->tail.load(std::memory_order_acquire);
    size_t offset = head % kBufferBytes;
    size_t toEnd = kBufferBytes - offset;
    size_t gap = toEnd < bytes ? toEnd : 0;
    if (bytes > kBufferBytes || head + gap + bytes - tail > kBufferBytes || length > UINT32_MAX) {
        buffer->dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    if (gap) {
        if (gap >= sizeof(EntryHeader)) {
            auto* wrap = reinterpret_cast<EntryHeader*>(buffer->bytes + offset);
            *wrap = EntryHeader{0, nullptr, 0, EntryKind::Wrap};
        }
        offset = 0;
    }
    auto* header = reinterpret_cast<EntryHeader*>(buffer->bytes + offset);
    *header = EntryHeader{gSequence.fetch_add(1, std::memory_order_relaxed), stream,
                          static_cast<uint32_t>(length), EntryKind::Text};
    return reinterpret_cast<char*>(header + 1);
}

// Publishes the text reserved last.
void commit(PrintBuffer* buffer, size_t length) TARN_NONBLOCKING {
    size_t bytes = entryBytes(length);
    uint64_t head = buffer->head.load(std::memory_order_relaxed);
    size_t toEnd = kBufferBytes - head % kBufferBytes;
    size_t gap = toEnd < bytes ? toEnd : 0;
    buffer->head.store(head + gap + bytes, std::memory_order_release);
}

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
        if (char* place = reserve(buffer, stream, size)) {
            if (size < sizeof text)
                memcpy(place, text, size);
            else
                vsnprintf(place, size + 1, format, again);
            commit(buffer, size);
        }
    }
    va_end(again);
    return length;
}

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
    unsigned long dropped = 0;
    for (PrintBuffer* buffer = gBuffers.load(std::memory_order_acquire); buffer;
         buffer = buffer->next)
        dropped += buffer->dropped.load(std::memory_order_relaxed);
    return dropped;
}
