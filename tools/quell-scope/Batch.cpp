// Batch output. gnuplot is started directly (no shell) and reads its script from a pipe.

#include "Batch.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quellscope {
namespace {

const char* const kColours[] = {"#00a000", "#c000c0", "#0080c0", "#c0a000"};

std::string scriptFor(const Frame& frame, const std::string& data, const std::string& path) {
    const Settings& s = frame.settings;
    std::string script = "set terminal pngcairo size 800,400\n";
    script += "set output '" + path + "'\n";
    script += "set key off\nset grid\n";
    if (s.plotMode == 0)
        script += "set yrange [-1:1]\nset xlabel 'point'\n";
    else if (s.FFTYAxis == 0)
        script += "set yrange [0:1]\nset xlabel 'point'\n";
    else
        script += "set yrange [-100:0]\nset xlabel 'point'\nset ylabel 'dB'\n";
    script += "set xrange [0:" + std::to_string(frame.points > 1 ? frame.points - 1 : 1) + "]\n";
    script += "plot ";
    for (int c = 0; c < frame.channels; ++c) {
        if (c)
            script += ", ";
        script += "'" + data + "' using 0:" + std::to_string(c + 1) + " with lines lw 2 lc rgb '" +
                  kColours[c % 4] + "'";
    }
    script += "\n";
    return script;
}

// A path gnuplot can take inside single quotes.
bool quotable(const std::string& path) {
    return !path.empty() && path.find_first_of("'\n\r\\") == std::string::npos;
}

} // namespace

void writeFrameText(std::FILE* out, const Frame& frame) {
    std::fprintf(out, "# frame %llu channels %d points %d\n",
                 static_cast<unsigned long long>(frame.number), frame.channels, frame.points);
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
    char data[] = "/tmp/quell-scope-XXXXXX";
    int fd = mkstemp(data);
    if (fd < 0) {
        std::perror("quell-scope: temporary file");
        return false;
    }
    std::FILE* table = fdopen(fd, "w");
    writeFrameText(table, frame);
    std::fclose(table);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        unlink(data);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    char program[] = "gnuplot";
    char* argv[] = {program, nullptr};
    pid_t pid;
    int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[0]);
    if (spawned != 0) {
        close(pipeFds[1]);
        unlink(data);
        std::fprintf(stderr, "quell-scope: cannot run gnuplot\n");
        return false;
    }
    std::string script = scriptFor(frame, data, path);
    ssize_t written = write(pipeFds[1], script.data(), script.size());
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    unlink(data);
    if (written != static_cast<ssize_t>(script.size()) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "quell-scope: gnuplot could not draw %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace quellscope
