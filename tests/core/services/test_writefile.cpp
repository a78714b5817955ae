// The file logger: text and binary files, tokens, header and footer, echo, the writer
// task's blocks and final flush, and the warnings. `log` runs in real-time context under
// the sanitizer, so the writer task is always started before the first `log`.
//
// The logger's registry and writer task are static: the fixture deletes the writer after
// every test, so the tests also pass run one after the other in one process.

#include "WriteFileTestSupport.h"

namespace {

// The format takes two values, so four logged floats make two lines. The type and format are set
// before the writer starts, because the writer puts out the header when it begins.
TEST_F(WriteFileTest, TextFileHoldsHeaderLinesAndFooter) {
    WriteFile file;
    file.init(path.c_str());
    file.setFileType(writeFileText);
    file.setFormat("%f %f\n");
    startWriter();
    for (float value : {0.5f, 1.0f, 2.0f, 3.0f})
        file.log(value);
    stopWriter();
    EXPECT_EQ(readFile(path), "variable=[\n0.500000 1.000000\n2.000000 3.000000\n];\n");
    EXPECT_FALSE(WriteFile::isThreadRunning());
}

// Binary files get neither header nor footer, only the floats' bytes. 10000 values are two blocks
// of 4096 and a rest of 1808, which only the flush at the end can write.
TEST_F(WriteFileTest, BinaryFileHoldsTheRawFloats) {
    WriteFile file;
    file.init(path.c_str());
    file.setFileType(writeFileBinary);
    std::vector<float> values = ramp(10000);
    startWriter();
    file.log(values.data(), static_cast<int>(values.size()));
    stopWriter();
    EXPECT_EQ(readFile(path), floatBytes(values));
}

TEST_F(WriteFileTest, BinaryLeavesInBlocksOf4096UntilTheFinalFlush) {
    WriteFile file;
    // With the writer task held, the test makes each `writeOutput` call itself and can look at the
    // file and the offset between them.
    openHeld(file, writeFileBinary);
    std::vector<float> values = ramp(5000);
    file.log(values.data(), 5000);

    // Without the flush only full blocks leave: 5000 - 4096 = 904 values stay in the ring, and a
    // repeated call does not move them.
    file.writeOutput(false);
    EXPECT_EQ(readFile(path), floatBytes({values.begin(), values.begin() + 4096}));
    EXPECT_EQ(file.getOffset(), 904);
    file.writeOutput(false);
    EXPECT_EQ(file.getOffset(), 904);

    // Passing true also writes the incomplete block, which empties the ring.
    file.writeOutput(true);
    EXPECT_EQ(readFile(path), floatBytes(values));
    EXPECT_EQ(file.getOffset(), 0);
}

TEST_F(WriteFileTest, BinaryBlockStopsAtTheRingEnd) {
    WriteFile file;
    openHeld(file, writeFileBinary);
    // Move the pointers to 2000 slots before the end of the 100000-float ring.
    std::vector<float> filler = ramp(98000);
    file.log(filler.data(), 98000);
    // The flush brings the reading position up to the writing one, so both now stand at slot
    // 98000.
    file.writeOutput(true);
    std::vector<float> values = ramp(6200);
    // 6200 values fill the last 2000 slots and 4200 from the start. The short piece before the
    // ring's end is written although it is less than a block, then 4096 more, so 104 values
    // remain.
    file.log(values.data(), 6200);
    file.writeOutput(false);
    // 2000 floats up to the ring's end, then one block of 4096 from its start.
    std::string written = readFile(path).substr(98000 * sizeof(float));
    EXPECT_EQ(written, floatBytes({values.begin(), values.begin() + 6096}));
}

TEST_F(WriteFileTest, PercentLiteralInsideAToken) {
    WriteFile file;
    // The first two percent signs print one literal "%", and the third begins the `%f` conversion.
    openHeld(file, writeFileText, "value: %%%f\n");
    file.log(0.5f);
    file.writeOutput(false);
    file.writeFooter();
    EXPECT_EQ(readFile(path), "value: %0.500000\n];\n");
}

TEST_F(WriteFileTest, LongLinesAreCutAt999Characters) {
    WriteFile file;
    // Each conversion pads its value to 600 characters, so a full line would have 1200. The first
    // value ends at character 600; the cut at 999 leaves only padding of the second, whose digits
    // are lost.
    openHeld(file, writeFileText, "%600f%600f");
    file.log(1.0f);
    file.log(2.0f);
    file.writeOutput(false);
    file.writeFooter();
    std::string line = readFile(path);
    // The three extra characters are the footer "];\n", which is written whole after the cut line.
    EXPECT_EQ(line.size(), 999u + 3u);
    EXPECT_EQ(line.substr(590, 10), "  1.000000");
    EXPECT_EQ(line.substr(999), "];\n");
}

// Each percent sign in the header turns into a space, while the footer reaches the file as it was
// given.
TEST_F(WriteFileTest, HeaderLosesItsPercentSignsFooterKeepsThem) {
    WriteFile file;
    openHeld(file, writeFileText);
    file.setHeader("a%b\n");
    file.setFooter("a%b\n");
    file.writeHeader();
    file.writeFooter();
    EXPECT_EQ(readFile(path), "a b\na%b\n");
}

TEST_F(WriteFileTest, TextWithoutFormatLogsNothing) {
    WriteFile file;
    openHeld(file, writeFileText);
    file.log(1.0f);
    // A text value is dropped already in `log` when there is no format, so it does not take up
    // space in the ring.
    EXPECT_EQ(file.getOffset(), 0);
}

TEST_F(WriteFileTest, RefusedFormatSaysSoAndLogsNothing) {
    WriteFile file;
    openHeld(file, writeFileText, "%f\n");
    testing::internal::CaptureStderr();
    // The good format set before does not stay in force: after the refusal values are dropped, and
    // even a forced flush adds nothing ahead of the footer.
    file.setFormat("%f %s\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WriteFile: format \"%f %s\n\" refused: every conversion must be a single "
              "floating-point one (%f %F %e %E %g %G %a %A); nothing will be logged\n");
    file.log(1.0f);
    file.log(2.0f);
    EXPECT_EQ(file.getOffset(), 0);
    file.writeOutput(true);
    file.writeFooter();
    EXPECT_EQ(readFile(path), "];\n");
}

// A failed `init` leaves a usable logger. Values are still formatted and echoed, and so is the
// footer; only the file is absent.
TEST_F(WriteFileTest, UnopenableFileIsNamedWithTheReason) {
    WriteFile file;
    testing::internal::CaptureStderr();
    file.init("/nonexistent-dir/log.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WriteFile: unable to open /nonexistent-dir/log.txt for writing: No such file or "
              "directory\n");
    holdWriter();
    // Echo still prints.
    file.setFileType(writeFileText);
    file.setFormat("%g\n");
    file.setEcho(true);
    file.log(4.0f);
    testing::internal::CaptureStdout();
    file.writeOutput(true);
    file.writeFooter();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "4\n];\n");
}

// A file that cannot take what is written (/dev/full fails as a full disk does) is named
// when it is closed, in either mode.
TEST_F(WriteFileTest, AFileThatCannotTakeTheValuesIsNamedWhenClosed) {
    for (WriteFileType type : {writeFileText, writeFileBinary}) {
        SCOPED_TRACE(type);
        WriteFile file;
        file.init("/dev/full");
        holdWriter();
        file.setFileType(type);
        file.setFormat("%g\n");
        file.log(4.0f);
        file.writeOutput(true);
        // Capturing starts after `writeOutput`, so the expected message has to come from
        // `writeFooter`, where the file is closed.
        testing::internal::CaptureStderr();
        file.writeFooter();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "WriteFile: writing /dev/full failed; the file is incomplete\n");
    }
}

TEST_F(WriteFileTest, EchoIntervalCountsHeadersLinesAndFooters) {
    WriteFile file;
    openHeld(file, writeFileText, "%.0f\n");
    file.setEchoInterval(3);
    for (int i = 1; i <= 7; ++i)
        file.log(static_cast<float>(i));
    testing::internal::CaptureStdout();
    file.writeHeader();     // 1
    file.writeOutput(true); // lines 1..7 are opportunities 2..8
    file.writeFooter();     // 9
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n5\n];\n");
    EXPECT_EQ(readFile(path), "variable=[\n1\n2\n3\n4\n5\n6\n7\n];\n");
}

TEST_F(WriteFileTest, EchoIntervalZeroTurnsEchoOff) {
    WriteFile file;
    openHeld(file, writeFileText, "%.0f\n");
    file.setEcho(true);
    // An interval of 0 wins over the earlier `setEcho(true)` and silences `print` as well.
    file.setEchoInterval(0);
    file.log(1.0f);
    testing::internal::CaptureStdout();
    file.writeOutput(true);
    file.print("text\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(WriteFileTest, EchoInBinaryModeUsesTheFormat) {
    WriteFile file;
    file.init(path.c_str());
    holdWriter();
    // The format is given both before and after the change of type, so the test does not depend on
    // whether that change keeps it.
    file.setFormat("<%.1f>");
    file.setFileType(writeFileBinary);
    file.setFormat("<%.1f>");
    file.setEcho(true);
    file.log(1.0f);
    file.log(2.0f);
    testing::internal::CaptureStdout();
    file.writeOutput(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "<1.0><2.0>");
    // The format shapes only the echo; the file still holds the eight raw bytes of the two floats.
    EXPECT_EQ(readFile(path), floatBytes({1.0f, 2.0f}));
}

TEST_F(WriteFileTest, PointersCrossedWhenTheWriterFalls99999Behind) {
    WriteFile file;
    openHeld(file, writeFileBinary);
    std::vector<float> values = ramp(99998);
    file.log(values.data(), 99998);
    EXPECT_EQ(printed(), "");
    // This is value 99999, one short of the ring's 100000 slots. The warning shows the writing
    // position 99999 and then the reading position 0.
    file.log(1.0f);
    EXPECT_EQ(printed(), "99999 0 WriteFile: pointers crossed, you should probably slow down "
                         "your writing to disk\n");

    // Once the writer has moved on, the warning comes when the writer is about to be
    // overrun again: 99999 values behind its new position.
    file.writeOutput(true);
    // The result is ignored: the call only clears what was printed so far, so that the next check
    // sees new output alone.
    printed();
    // Writing continues from slot 99999, so 99998 values end at 199997 - 100000 = 99997, still
    // without a warning. One more reaches 99998, as the message shows.
    file.log(values.data(), 99998);
    EXPECT_EQ(printed(), "");
    file.log(1.0f);
    EXPECT_EQ(printed(), "99998 99999 WriteFile: pointers crossed, you should probably slow "
                         "down your writing to disk\n");
}

TEST_F(WriteFileTest, AFullRingKeepsTheWaitingValuesAndDropsNewOnes) {
    WriteFile file;
    openHeld(file, writeFileBinary);
    std::vector<float> values = ramp(100000);
    file.log(values.data(), 100000);
    printed();
    // With 100000 values waiting, the writing position has come round to the reading position. The
    // offset must still say full and not 0, which would mean empty.
    EXPECT_EQ(file.getOffset(), 100000);
    file.log(1.0f);
    EXPECT_EQ(file.getOffset(), 100000);
    file.writeOutput(true);
    EXPECT_EQ(readFile(path), floatBytes(values));
    // Draining the ring makes room again. 2.0 follows directly on the first 100000 values, which
    // shows that 1.0 was dropped and not merely delayed.
    file.log(2.0f);
    file.writeOutput(true);
    EXPECT_EQ(readFile(path).substr(100000 * sizeof(float)), floatBytes({2.0f}));
}

TEST_F(WriteFileTest, BufferStatusIsTheFreeFraction) {
    WriteFile file;
    openHeld(file, writeFileBinary);
    EXPECT_FLOAT_EQ(file.getBufferStatus(), 1.0f);
    std::vector<float> values = ramp(25000);
    file.log(values.data(), 25000);
    // 25000 of 100000 slots are taken, so 1 - 0.25 = 0.75 is free.
    EXPECT_FLOAT_EQ(file.getBufferStatus(), 0.75f);
    // The distance is measured from the given slot forward to the writing position, round the
    // ring's end: 25000 - 30000 + 100000 = 95000.
    EXPECT_EQ(file.getOffsetFromPointer(30000), 95000);
}

TEST_F(WriteFileTest, InstanceAddedAfterTheWriterStartedGetsOnlyTheFooter) {
    WriteFile early;
    early.init(path.c_str());
    early.setFileType(writeFileText);
    early.setFormat("%.1f\n");
    // Headers go out once, as the writer starts, to the instances known by then. The late one is
    // still served with its values and its footer.
    startWriter();
    std::string latePath = path + "-late";
    WriteFile late;
    late.init(latePath.c_str());
    late.setFileType(writeFileText);
    late.setFormat("%.2f\n");
    EXPECT_EQ(WriteFile::getNumInstances(), 2);
    early.log(1.0f);
    late.log(2.0f);
    stopWriter();
    EXPECT_EQ(readFile(path), "variable=[\n1.0\n];\n");
    EXPECT_EQ(readFile(latePath), "2.00\n];\n");
    std::remove(latePath.c_str());
}

TEST_F(WriteFileTest, StopThreadEndsTheWriterWithoutTheStopFlag) {
    WriteFile file;
    file.init(path.c_str());
    file.setFileType(writeFileText);
    file.setFormat("%.1f\n");
    startWriter();
    file.log(3.0f);
    WriteFile::stopThread();
    // `stopThread` only asks the writer to end, so the test has to wait for it before it reads the
    // file.
    while (WriteFile::isThreadRunning())
        usleep(100);
    // Once the writer reports that it is no longer running, the pending value and the footer must
    // already be in the file.
    EXPECT_EQ(readFile(path), "variable=[\n3.0\n];\n");
    stopWriter();
}

// The audio clean-up deletes the writer's task with every other one; a second start-up in
// the same process must not schedule the freed task nor serve the first run's instances.
TEST_F(WriteFileTest, ASecondStartUpGetsAWriterOfItsOwn) {
    {
        WriteFile first;
        first.init(path.c_str());
        first.setFileType(writeFileText);
        first.setFormat("%.1f\n");
        startWriter();
        first.log(1.0f);
        stopWriter();
        // The tasks are deleted while `first` still exists; it is destroyed only at the end of the
        // block, before the second start-up.
        Tarn_deleteAllAuxiliaryTasks();
    }
    EXPECT_EQ(readFile(path), "variable=[\n1.0\n];\n");

    // The stop request of the first run must be cleared, or the second writer would see it and
    // end.
    setStopFlag(0);
    std::string secondPath = path + "-second";
    WriteFile second;
    second.init(secondPath.c_str());
    // Exactly one task shows that `init` created a new one after the deletion, and one instance
    // shows that `first` has left the registry.
    ASSERT_EQ(getAuxTasks().size(), 1u);
    EXPECT_EQ(WriteFile::getNumInstances(), 1);
    second.setFileType(writeFileText);
    second.setFormat("%.2f\n");
    startWriter();
    second.log(2.0f);
    stopWriter();
    // The header is there because `second` was known before its writer started, unlike an instance
    // added late.
    EXPECT_EQ(readFile(secondPath), "variable=[\n2.00\n];\n");
    std::remove(secondPath.c_str());
}

} // namespace
