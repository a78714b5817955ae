// The other process of the cross-process tests. Usage:
//   platform_peer hold <registry> <name>  creates the task <name>, prints "ready", holds it until
//                                         standard input closes
//   platform_peer bind <registry> <name>  exits with the negated result of a non-blocking bind
//   platform_peer private                 prints its private registry's path after making a named
//                                         task and a pipe there, and exits
//   platform_peer print <count>           real-time prints <count> lines and returns from main
//   platform_peer nofifo                  without the right to real-time scheduling, runs two
//                                         priority-50 tasks that print the policy they got
//   platform_peer fullring                fills its print buffer to the last byte behind an
//                                         unread text and prints the order in which the texts
//                                         of two threads came out
//   platform_peer drops                   prints 1000 texts behind a held printer, so that some
//                                         are dropped, prints "kept <n>" and returns from main
//   platform_peer printerpolicy           prints first from a SCHED_FIFO thread and prints the
//                                         scheduling policy the printer thread runs with

#include <native/pipe.h>
#include <native/task.h>
#include <rtdk.h>
#include <tarn_host/registry.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

int hold(const char* name) {
    RT_TASK task;
    int created = rt_task_create(&task, name, 0, 50, T_JOINABLE);
    if (created != 0)
        return -created;
    printf("ready\n");
    fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

int bind(const char* name) {
    RT_TASK task;
    return -rt_task_bind(&task, name, TM_NONBLOCK);
}

int usePrivateRegistry() {
    const char* directory = tarn_host_use_private_registry();
    RT_TASK task;
    RT_PIPE pipe;
    if (!directory || rt_task_create(&task, "tarn-audio", 0, 95, T_JOINABLE) != 0 ||
        rt_pipe_create(&pipe, "hw:1,0,0", P_MINOR_AUTO, 0) != 0)
        return 1;
    printf("%s\n", directory);
    return 0;
}

// As a Tarn program starts on the registry it is given: refuses when another holds the audio
// task's name there, else holds it and prints the registry until standard input closes.
int holdTheBoard() {
    RT_TASK task;
    if (rt_task_bind(&task, "tarn-audio", TM_NONBLOCK) == 0) {
        printf("taken\n");
        return 0;
    }
    if (rt_task_create(&task, "tarn-audio", 0, 95, T_JOINABLE) != 0)
        return 1;
    printf("%s\n", tarn_host_registry_dir());
    fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

int print(int count) {
    for (int line = 0; line < count; ++line)
        rt_printf("line %d\n", line);
    return 0;
}

void reportPolicy(void*) {
    int policy;
    sched_param parameters;
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    printf("policy %s\n", policy == SCHED_FIFO ? "fifo" : "normal");
}

// Drops the right to raise scheduling priority, as for an unprivileged user.
void dropRealtimeRight() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    syscall(SYS_capget, &header, data);
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    syscall(SYS_capset, &header, data);
}

int startWithoutRealtime() {
    dropRealtimeRight();
    for (const char* name : {"peer-first", "peer-second"}) {
        RT_TASK task;
        if (rt_task_create(&task, name, 0, 50, T_JOINABLE) != 0 ||
            rt_task_start(&task, reportPolicy, nullptr) != 0 || rt_task_join(&task) != 0)
            return 1;
    }
    return 0;
}

// The print buffer's layout: 64 KiB, each text behind a 24-byte header, entries 8-byte aligned.
// In a fresh process the main thread's buffer starts at byte 0 and texts are numbered from 0.
constexpr size_t kRingBytes = 65536;
constexpr size_t kHeaderBytes = 24;
constexpr size_t kLongText = 1000;

std::atomic<bool> gHoldPrinter{false};
std::atomic<bool> gPrinterHeld{false};
std::string gMarkerOrder;

// Holds the printer on the text "park\n" while asked to; keeps the order of the one-letter texts.
void orderSink(FILE*, const char* text, size_t length, void*) {
    if (length == 5 && std::string(text, length) == "park\n") {
        gPrinterHeld = true;
        while (gHoldPrinter) {
        }
    }
    if (length == 2)
        gMarkerOrder += text[0];
}

// With the printer held on another thread's text, "y" (another thread) and then "x" (this
// thread) wait in their buffers. Long texts then fill this thread's buffer up to the byte where
// "x" starts, so that the last one, formatted in place, ends exactly at "x". Both must still come
// out in the order they were printed: "yx".
int fillRing() {
    rt_print_set_sink(orderSink, nullptr);
    std::string longText(kLongText - 1, 'z');
    rt_printf("%s\n", longText.c_str());
    rt_print_flush_all();
    gHoldPrinter = true;
    std::thread([] { rt_printf("park\n"); }).join();
    while (!gPrinterHeld) {
        std::this_thread::yield();
    }
    std::thread([] { rt_printf("y\n"); }).join();
    rt_printf("x\n");
    size_t longEntry = kHeaderBytes + kLongText;
    size_t used = longEntry + kHeaderBytes + 8;
    for (; used + longEntry <= kRingBytes; used += longEntry)
        rt_printf("%s\n", longText.c_str());
    rt_printf("%s\n", longText.c_str());
    gHoldPrinter = false;
    rt_print_flush_all();
    printf("%s\n", gMarkerOrder.c_str());
    return 0;
}

// Holds the printer in the sink while asked to; counts the texts that reach it.
std::atomic<int> gSunk{0};
void countingSink(FILE*, const char*, size_t, void*) {
    gPrinterHeld = true;
    while (gHoldPrinter) {
    }
    ++gSunk;
}

int printDrops() {
    rt_print_set_sink(countingSink, nullptr);
    gHoldPrinter = true;
    std::thread([] { rt_printf("park\n"); }).join();
    while (!gPrinterHeld) {
        std::this_thread::yield();
    }
    std::string padding(200, '.');
    for (int line = 0; line < 1000; ++line)
        rt_printf("%04d%s\n", line, padding.c_str());
    gHoldPrinter = false;
    rt_print_flush_all();
    printf("kept %d\n", gSunk.load() - 1);
    fflush(stdout);
    return 0;
}

std::atomic<int> gPrinterPolicy{-1};
void policySink(FILE*, const char* text, size_t length, void*) {
    int policy;
    sched_param parameters;
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    // The text is out before the policy is published, so the main thread's line follows it.
    fwrite(text, 1, length, stdout);
    fflush(stdout);
    gPrinterPolicy = policy;
}

int reportPrinterPolicy() {
    rt_print_set_sink(policySink, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    sched_param parameters{};
    parameters.sched_priority = 50;
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
    pthread_attr_setschedparam(&attributes, &parameters);
    pthread_t fifo;
    auto firstPrint = [](void*) -> void* {
        rt_printf("first print from fifo\n");
        return nullptr;
    };
    if (pthread_create(&fifo, &attributes, firstPrint, nullptr) != 0) {
        printf("no fifo\n");
        return 0;
    }
    pthread_attr_destroy(&attributes);
    pthread_join(fifo, nullptr);
    // The printer thread, not a flush on this one, must hand the text to the sink.
    while (gPrinterPolicy.load() == -1) {
        std::this_thread::yield();
    }
    printf("printer %s\n", gPrinterPolicy.load() == SCHED_FIFO ? "fifo" : "normal");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "hold") == 0) {
        tarn_host_set_registry_dir(argv[2]);
        return hold(argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "bind") == 0) {
        tarn_host_set_registry_dir(argv[2]);
        return bind(argv[3]);
    }
    if (argc == 2 && strcmp(argv[1], "private") == 0)
        return usePrivateRegistry();
    if (argc == 2 && strcmp(argv[1], "board") == 0)
        return holdTheBoard();
    if (argc == 3 && strcmp(argv[1], "print") == 0)
        return print(atoi(argv[2]));
    if (argc == 2 && strcmp(argv[1], "nofifo") == 0)
        return startWithoutRealtime();
    if (argc == 2 && strcmp(argv[1], "fullring") == 0)
        return fillRing();
    if (argc == 2 && strcmp(argv[1], "drops") == 0)
        return printDrops();
    if (argc == 2 && strcmp(argv[1], "printerpolicy") == 0)
        return reportPrinterPolicy();
    fprintf(stderr,
            "usage: platform_peer hold|bind <registry> <name> | private | print <count> | nofifo | "
            "fullring | drops | printerpolicy\n");
    return 2;
}
