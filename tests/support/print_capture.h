// Collects every real-time print while in scope, through the print layer's test sink.
// The sink may run on the printing (real-time) thread itself; collecting is test
// bookkeeping, so it is kept out of the real-time checks.
#ifndef QUELL_TESTS_SUPPORT_PRINT_CAPTURE_H
#define QUELL_TESTS_SUPPORT_PRINT_CAPTURE_H

#include "rtdk.h"

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define PRINT_CAPTURE_RTSAN 1
#endif
#endif

#include <mutex>
#include <string>
#include <utility>

class PrintCapture {
public:
    PrintCapture() {
        rt_print_flush_all();
        rt_print_set_sink(&PrintCapture::collect, this);
    }
    ~PrintCapture() {
        rt_print_flush_all();
        rt_print_set_sink(nullptr, nullptr);
    }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    // Everything printed so far; clears the collection.
    std::string take() {
        rt_print_flush_all();
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(text_, {});
    }

private:
    static void collect(FILE*, const char* text, size_t length, void* user) {
#ifdef PRINT_CAPTURE_RTSAN
        __rtsan::ScopedDisabler notRealTime;
#endif
        auto* self = static_cast<PrintCapture*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->text_.append(text, length);
    }

    std::mutex mutex_;
    std::string text_;
};

#endif
