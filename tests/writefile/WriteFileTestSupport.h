// Shared by the file-logger tests: a fixture with a file path per test, the writer task's
// start and stop, file contents and captured real-time prints.
#ifndef TESTS_WRITEFILE_SUPPORT_H
#define TESTS_WRITEFILE_SUPPORT_H

#include "WriteFile.h"

#include "Tarn.h"
#include "TestWait.h"

#include <rtdk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

inline std::string floatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

inline std::vector<float> ramp(int count) {
    std::vector<float> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = 0.25f * static_cast<float>(i) - 7.0f;
    return values;
}

// Real-time prints land here; a fixed buffer, since `log` must not allocate.
inline char gPrinted[4096];
inline size_t gPrintedLength;

inline void capturePrint(FILE*, const char* text, size_t length, void*) {
    size_t kept = std::min(length, sizeof gPrinted - gPrintedLength);
    std::memcpy(gPrinted + gPrintedLength, text, kept);
    gPrintedLength += kept;
}

class WriteFileTest : public testing::Test {
protected:
    void SetUp() override {
        path = testing::TempDir() + "writefile-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        gShouldStop = 0;
        gPrintedLength = 0;
        rt_print_set_sink(capturePrint, nullptr);
    }
    void TearDown() override {
        rt_print_flush_all();
        rt_print_set_sink(nullptr, nullptr);
        std::remove(path.c_str());
    }

    // The writer task runs until the stop flag is set; stopping waits for its final
    // flush and footers.
    static void startWriter() {
        WriteFile::startThread();
        ASSERT_TRUE(eventually(WriteFile::isThreadRunning));
    }
    // For tests that drive writeOutput themselves: the writer task is started (outside
    // real-time context) and ends at once, without a pass, so `log` only resumes it.
    static void holdWriter() {
        gShouldStop = 1;
        WriteFile::startThread();
    }
    static void stopWriter() {
        gShouldStop = 1;
        Tarn_stopAllAuxiliaryTasks();
    }
    std::string printed() {
        rt_print_flush_all();
        return std::string(gPrinted, gPrintedLength);
    }

    std::string path;
};

#endif
