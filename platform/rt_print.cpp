// Minimal real-time print: formats on the caller's stack and writes at once.
// Placeholder until the buffered, lock-free printer lands.

#include "rtdk.h"

#include <atomic>
#include <cstdarg>

namespace {
std::atomic<rt_print_sink_fn> gSink{nullptr};
std::atomic<void*> gSinkUser{nullptr};

int vprintTo(FILE* stream, const char* format, va_list args) {
    char text[1024];
    int length = vsnprintf(text, sizeof text, format, args);
    if (length < 0)
        return length;
    size_t kept = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                             : sizeof text - 1;
    if (rt_print_sink_fn sink = gSink.load())
        sink(stream, text, kept, gSinkUser.load());
    else
        fwrite(text, 1, kept, stream);
    return length;
}
} // namespace

extern "C" int rt_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprintTo(stdout, format, args);
    va_end(args);
    return result;
}

extern "C" int rt_fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vprintTo(stream, format, args);
    va_end(args);
    return result;
}

extern "C" void rt_print_auto_init(int) {}

extern "C" void rt_print_set_sink(rt_print_sink_fn sink, void* user) {
    gSinkUser.store(user);
    gSink.store(sink);
}

extern "C" void rt_print_flush_all(void) { fflush(stdout); }
