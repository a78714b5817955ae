// Shared by the file-logger tests: a fixture with a file path per test, the writer task's
// start and stop, file contents and captured real-time prints.
#ifndef QUELL_TESTS_CORE_SERVICES_WRITE_FILE_TEST_SUPPORT_H
#define QUELL_TESTS_CORE_SERVICES_WRITE_FILE_TEST_SUPPORT_H

#include "WriteFile.h"

#include "StopFlag.h"
#include "Tarn.h"
#include "TestWait.h"
#include "print_capture.h"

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

class WriteFileTest : public testing::Test {
protected:
    void SetUp() override {
        path = testing::TempDir() + "writefile-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        setStopFlag(0);
    }
    // The writer task and the list of instances are static: every test ends with the
    // writer stopped and deleted, so that the next one starts a writer of its own.
    void TearDown() override {
        setStopFlag(1);
        Tarn_stopAllAuxiliaryTasks();
        Tarn_deleteAllAuxiliaryTasks();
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
        setStopFlag(1);
        WriteFile::startThread();
    }
    static void stopWriter() {
        setStopFlag(1);
        Tarn_stopAllAuxiliaryTasks();
    }
    // A file on this test's path, its writer held off, in the given mode and format.
    void openHeld(WriteFile& file, WriteFileType type, const char* format = nullptr) {
        file.init(path.c_str());
        holdWriter();
        file.setFileType(type);
        if (format)
            file.setFormat(format);
    }
    std::string printed() { return prints.take(); }

    std::string path;
    PrintCapture prints;
};

#endif
