// The output-file writer: temporaries of killed runs, names at the length limit, devices.
#include "OutputFile.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

// The tests judge the writer by the full listing of the scratch directory, so a leftover temporary
// fails them just as a missing output does.
class OutputFileTest : public pru::test_support::ScratchDir {
protected:
    // Bare file names in a sorted set, so the order in which the directory is read does not
    // matter.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.insert(entry.path().filename().string());
        return found;
    }
    bool writeThrough(const std::string& path, const std::string& bytes) {
        int error = 0;
        return tarn::writeWholeFile(path, bytes, error);
    }
};

// A process that has ended, whose pid names no process now.
pid_t deadPid() {
    // The child leaves by _exit so that it runs none of the test program's exit handlers. The
    // waitpid is essential: an ended child that nobody has waited for still holds its pid and
    // would look like a live process.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(OutputFileTest, RemovesTheTemporariesOfTheSameOutputWhoseProcessHasGone) {
    const std::string dead = std::to_string(deadPid());
    const std::string longName = std::string(250, 'a');
    // A temporary of the long name, shortened to the limit by a process of another pid width.
    const std::string suffix = "." + dead + "-0.part";
    // Built to be exactly NAME_MAX long. With a limit of 255 and pid 12345 the suffix takes 13
    // characters, which leaves 241 of the 250 letters after the leading dot.
    const std::string longStale = "." + longName.substr(0, NAME_MAX - 1 - suffix.size()) + suffix;
    const std::set<std::string> kept = {
        ".out.wav.1-0.part",              // its process runs
        ".other.wav." + dead + "-0.part", // another output's
        "out.wav." + dead + "-0.part",    // not a temporary's name
        ".out.wav." + dead + "-0.tmp",
    };
    for (const std::string& name : kept)
        write(name, "x");
    // Two different numbers after the same dead pid: both must go, not just the one ending in 0.
    write(".out.wav." + dead + "-0.part", "stale");
    write(".out.wav." + dead + "-12.part", "stale");
    write(longStale, "stale");

    ASSERT_TRUE(writeThrough((dir_ / "out.wav").string(), "new"));
    ASSERT_TRUE(writeThrough((dir_ / longName).string(), "new"));
    std::set<std::string> expected = kept;
    expected.insert("out.wav");
    expected.insert(longName);
    EXPECT_EQ(names(), expected);
}

TEST_F(OutputFileTest, ANameAtTheLimitGetsATemporaryNameWithinIt) {
    // At 250 the name fits but has no room for a temporary's suffix; at NAME_MAX not even the
    // leading dot fits. The listing also shows that the final name was not shortened.
    for (size_t length : {size_t(250), size_t(NAME_MAX)}) {
        const fs::path path = dir_ / std::string(length, 'b');
        ASSERT_TRUE(writeThrough(path.string(), "whole")) << length;
        EXPECT_EQ(names(), std::set<std::string>{path.filename().string()});
        fs::remove(path);
    }
}

// A link is never replaced by the output: one whose target does not exist yet has that
// target written, one into a missing directory or a loop of links is refused.
TEST_F(OutputFileTest, ALinkStaysALinkWhateverItPointsAt) {
    const fs::path target = dir_ / "target.wav", link = dir_ / "link.wav";
    // The relative target is resolved from the link's own directory, and nothing exists there yet.
    fs::create_symlink("target.wav", link);
    ASSERT_TRUE(writeThrough(link.string(), "whole"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::file_size(target), 5u);
    EXPECT_EQ(names(), (std::set<std::string>{"link.wav", "target.wav"}));

    // The first link points into a directory that does not exist, the second at itself. Only the
    // first has a path to report through landing().
    const struct {
        std::string name, pointsAt;
        int error;
    } refused[] = {{"into-nothing.wav", (dir_ / "missing" / "x.wav").string(), ENOENT},
                   {"loop.wav", "loop.wav", ELOOP}};
    for (const auto& c : refused) {
        const fs::path refusedLink = dir_ / c.name;
        fs::create_symlink(c.pointsAt, refusedLink);
        tarn::OutputFile out;
        EXPECT_LT(out.create(refusedLink.string()), 0) << c.name;
        EXPECT_EQ(out.failure(), tarn::OutputFile::Failure::create);
        EXPECT_EQ(out.errorNumber(), c.error) << c.name;
        EXPECT_EQ(out.landing(), c.error == ENOENT ? c.pointsAt : "") << c.name;
        EXPECT_TRUE(fs::is_symlink(refusedLink)) << c.name;
    }
    // The two refused links add only themselves to the listing, so a failed create leaves no
    // temporary behind.
    EXPECT_EQ(names(),
              (std::set<std::string>{"into-nothing.wav", "link.wav", "loop.wav", "target.wav"}));
}

TEST_F(OutputFileTest, ADeviceIsWrittenInPlaceAndStaysADevice) {
    tarn::OutputFile out;
    // Moving a finished temporary over the path would leave a regular file there, hence the
    // S_ISCHR check after commit.
    int fd = out.create("/dev/null");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(out.inPlace());
    EXPECT_TRUE(out.seekable());
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    EXPECT_TRUE(out.commit());
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(OutputFileTest, TellsAPipeWithoutOpeningIt) {
    // Nothing reads this pipe, so a plain blocking open for writing would hang the test instead of
    // failing it.
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(tarn::OutputFile::namesAPipe(fifo));
    EXPECT_FALSE(tarn::OutputFile::namesAPipe(write("file", "x")));
    EXPECT_FALSE(tarn::OutputFile::namesAPipe("/dev/null"));
    EXPECT_FALSE(tarn::OutputFile::namesAPipe((dir_ / "missing").string()));
}

} // namespace
