// Batch output. gnuplot is started directly (no shell) and reads its script from a pipe.

#include "Batch.h"

#include "OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns captured frames into output that outlives the session: a text table per frame, or one PNG
// picture. BatchListener takes frames as the client delivers them, writes each to the text stream
// if there is one, and keeps the latest. writeFramePng puts a frame into a temporary table with
// the same text writer, has a gnuplot child plot that table by name, and copies the child's
// standard output into a pending file. That file is committed last, after the child's exit status
// and the copy have both been checked.
extern char** environ;

namespace quellscope {
namespace {

const char* const kColours[] = {"#00a000", "#c000c0", "#0080c0", "#c0a000"};

// The script names no output file, so gnuplot sends the PNG to its standard output, which
// writeFramePng reads. Plot mode 0 gets a -1 to 1 axis; other modes get 0 to 1, or -100 to 0 dB
// when FFTYAxis is not 0.
std::string scriptFor(const Frame& frame, const std::string& data) {
    const Settings& s = frame.settings;
    std::string script = "set terminal pngcairo size 800,400\n";
    script += "set key off\nset grid\n";
    if (s.plotMode == 0)
        script += "set yrange [-1:1]\nset xlabel 'point'\n";
    else if (s.FFTYAxis == 0)
        script += "set yrange [0:1]\nset xlabel 'point'\n";
    else
        script += "set yrange [-100:0]\nset xlabel 'point'\nset ylabel 'dB'\n";
    // 512 points give [0:511]; a single point gives [0:1], because [0:0] would be an empty range.
    script += "set xrange [0:" + std::to_string(frame.points > 1 ? frame.points - 1 : 1) + "]\n";
    script += "plot ";
    for (int c = 0; c < frame.channels; ++c) {
        if (c)
            script += ", ";
        // Column 0 is gnuplot's own row number, so the point index need not be in the table;
        // channel 0 is column 1. Colours repeat after four channels.
        script += "'" + data + "' using 0:" + std::to_string(c + 1) + " with lines lw 2 lc rgb '" +
                  kColours[c % 4] + "'";
    }
    script += "\n";
    return script;
}

// A path without the characters a gnuplot script would have to quote.
bool quotable(const std::string& path) {
    return !path.empty() && path.find_first_of("'\n\r\\") == std::string::npos;
}

} // namespace

void writeFrameText(std::FILE* out, const Frame& frame) {
    std::fprintf(out, "# frame %llu channels %d points %d\n",
                 static_cast<unsigned long long>(frame.number), frame.channels, frame.points);
    // Values are stored channel after channel but printed point by point: with 2 channels of 512
    // points, point 3 of channel 1 is values[515]. Nine significant digits are enough to read the
    // same float back.
    for (int i = 0; i < frame.points; ++i) {
        for (int c = 0; c < frame.channels; ++c)
            std::fprintf(
                out, c ? " %.9g" : "%.9g",
                static_cast<double>(frame.values[static_cast<size_t>(c * frame.points + i)]));
        std::fputc('\n', out);
    }
    std::fputc('\n', out);
    std::fflush(out);
}

void BatchListener::onFrame(const Frame& frame) {
    if (done())
        return;
    ++count;
    last = frame;
    if (text_) {
        // Cleared so that an old errno is not taken for this write's reason; a stream that fails
        // without setting one is reported as EIO.
        errno = 0;
        writeFrameText(text_, frame);
        if (failed() && writeError_ == 0)
            writeError_ = errno != 0 ? errno : EIO;
    }
}

bool writeFramePng(const Frame& frame, const std::string& path) {
    if (!quotable(path)) {
        std::fprintf(stderr, "quell-scope: the picture's path may not contain quotes, "
                             "backslashes or line breaks\n");
        return false;
    }
    // The picture goes through the one output writer: a temporary file renamed into place
    // only once the whole picture is in it.
    tarn::OutputFile picture;
    const int pictureFd = picture.create(path);
    if (pictureFd < 0) {
        std::fprintf(stderr, "quell-scope: cannot write '%s': %s\n", path.c_str(),
                     std::strerror(picture.errorNumber()));
        return false;
    }
    char data[] = "/tmp/quell-scope-XXXXXX";
    int fd = mkstemp(data);
    if (fd < 0) {
        std::perror("quell-scope: temporary file");
        return false;
    }
    std::FILE* table = fdopen(fd, "w");
    writeFrameText(table, frame);
    // Read before fclose, after which the stream may no longer be used; fclose can itself report a
    // late write failure, so both results count.
    const bool tableWritten = !std::ferror(table);
    if (std::fclose(table) != 0 || !tableWritten) {
        unlink(data);
        std::fprintf(stderr, "quell-scope: cannot write the frame's table %s\n", data);
        return false;
    }

    // gnuplot reads its script from one pipe and draws on another, whose bytes are written
    // here, so that a write that fails (a full disk) is seen: gnuplot does not report one.
    int script[2], drawn[2];
    if (pipe(script) != 0 || pipe(drawn) != 0) {
        unlink(data);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, script[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, drawn[1], STDOUT_FILENO);
    // The child must not keep the script pipe's write end, or its own standard input would never
    // reach end of file.
    posix_spawn_file_actions_addclose(&actions, script[1]);
    posix_spawn_file_actions_addclose(&actions, drawn[0]);
    char program[] = "gnuplot";
    char* argv[] = {program, nullptr};
    pid_t pid;
    int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(script[0]);
    // While this copy of the write end stays open, the read loop below cannot see end of file,
    // even after gnuplot has exited.
    close(drawn[1]);
    if (spawned != 0) {
        close(script[1]);
        close(drawn[0]);
        unlink(data);
        std::fprintf(stderr, "quell-scope: cannot run gnuplot\n");
        return false;
    }
    // The script is far shorter than a pipe holds, so it is written whole before the picture
    // is read.
    const std::string text = scriptFor(frame, data);
    const bool scriptSent = write(script[1], text.data(), text.size()) == ssize_t(text.size());
    close(script[1]);
    int writeError = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(drawn[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // After a failed write the rest is still read and dropped, so that gnuplot does not block
        // on a full pipe and waitpid can return.
        for (ssize_t done = 0; done < got && writeError == 0;) {
            const ssize_t put = write(pictureFd, chunk + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                writeError = put < 0 ? errno : EIO;
            else
                done += put;
        }
    }
    close(drawn[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // gnuplot opens the table by name while it runs, so the table is removed only once the child
    // has been waited for.
    unlink(data);
    if (!scriptSent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quell-scope: gnuplot could not draw %s\n", path.c_str());
        return false;
    }
    if (writeError != 0) {
        std::fprintf(stderr, "quell-scope: cannot write '%s': %s\n", path.c_str(),
                     std::strerror(writeError));
        return false;
    }
    if (!picture.commit()) {
        std::fprintf(stderr, "quell-scope: cannot write '%s': %s\n", path.c_str(),
                     std::strerror(picture.errorNumber()));
        return false;
    }
    return true;
}

} // namespace quellscope
