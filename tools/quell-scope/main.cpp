// quell-scope: the scope's client on this machine. Live, it serves a page that draws the
// traces as frames arrive; in batch, it writes frames as text or one frame as a PNG.

#include "Batch.h"
#include "ScopeClient.h"
#include "WebServer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace quellscope;

// Reads the command line, then runs the scope client in one of two modes: batch, which ends with
// text or a PNG, or live, which serves a web page. Both use the same polling loop, which drives a
// listener and ends on a signal, on a finished condition or on a timeout. The signal handler and
// the loop share only this flag. Exit status 2 means a usage error and 1 a failure while running.
std::atomic<bool> gStop{false};

void onSignal(int) {
    // Does no more than set the flag, since little else is allowed in a signal handler. The loop
    // then ends normally and destructors run.
    gStop.store(true);
}

// The defaults named here repeat those in Options, Ports and Settings, so change them together.
const char kUsage[] =
    "Usage: quell-scope [options]\n"
    "Shows the scope of a running quell: live in a browser, or in batch as text or a PNG.\n"
    "\n"
    "  --http-port N        serve the live view on http://127.0.0.1:N/ (default 8680)\n"
    "  --png FILE           batch: draw the last of --frames frames into FILE and exit\n"
    "  --text               batch: print frames on standard output\n"
    "  --frames N           batch: stop after N frames (default 1 with --png)\n"
    "  --timeout S          batch: give up after S seconds (exit status 1)\n"
    "  --control-port N     the scope's control port (default 8675)\n"
    "  --client-port N      where the scope's messages arrive (default 8676)\n"
    "  --frame-port N       where the frames arrive (default 8677)\n"
    "  --sample-rate HZ     the scope's sample rate until its set-up tells it (for a\n"
    "                       scope that was set up before the viewer started and does\n"
    "                       not answer when asked for its set-up)\n"
    "\n"
    "Settings sent to the scope (numbers as the scope takes them):\n"
    "  --frame-width N      points per frame (default 1280)\n"
    "  --plot-mode N        0 time domain, 1 spectrum\n"
    "  --trigger-mode N     0 auto, 1 normal, 2 custom\n"
    "  --trigger-channel N  --trigger-dir N (0 rising, 1 falling)  --trigger-level X\n"
    "  --x-offset N  --up-sampling N  --down-sampling N  --hold-off MS\n"
    "  --fft-length N  --fft-x-axis N (0 linear, 1 log)  --fft-y-axis N (0 linear, 1 dB)\n"
    "  --help               this text\n";

struct Option {
    const char* flag;
    const char* setting;
};

// Both takesValue and parse walk this table, so a new setting needs only a row here and a line in
// the usage text. The second name must be one that Settings::set knows.
const Option kSettingOptions[] = {
    {"--frame-width", "frameWidth"},     {"--plot-mode", "plotMode"},
    {"--trigger-mode", "triggerMode"},   {"--trigger-channel", "triggerChannel"},
    {"--trigger-dir", "triggerDir"},     {"--trigger-level", "triggerLevel"},
    {"--x-offset", "xOffset"},           {"--up-sampling", "upSampling"},
    {"--down-sampling", "downSampling"}, {"--hold-off", "holdOff"},
    {"--fft-length", "FFTLength"},       {"--fft-x-axis", "FFTXAxis"},
    {"--fft-y-axis", "FFTYAxis"},
};

struct Options {
    Ports ports;
    Settings settings;
    int httpPort = 8680;
    std::string png;
    bool text = false;
    // In this field and the two below, 0 means not given. The parser refuses 0 for each of them,
    // so the two cases cannot be confused.
    long frames = 0;
    double timeoutSeconds = 0;
    float sampleRate = 0;
};

bool parsePort(const char* text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Trailing characters fail the first test, as in "80a". Empty text parses as 0 and an
    // overflowing number as the largest or smallest long, so the range test refuses both. The port
    // is left unchanged on failure.
    if (*end != '\0' || value < 1 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

// Each of these flags needs its own branch in parse. Without one it would reach the settings
// lookup, find no match and be reported as a bad value.
const char* const kValueOptions[] = {"--http-port",  "--control-port", "--client-port",
                                     "--frame-port", "--png",          "--frames",
                                     "--timeout",    "--sample-rate"};

bool takesValue(const std::string& flag) {
    for (const char* o : kValueOptions) {
        if (flag == o)
            return true;
    }
    for (const Option& o : kSettingOptions) {
        if (flag == o.flag)
            return true;
    }
    return false;
}

// 0 to run, 1 done (help), 2 usage error (message printed).
int parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help") {
            std::fputs(kUsage, stdout);
            return 1;
        }
        if (flag == "--text") {
            options.text = true;
            continue;
        }
        if (!takesValue(flag)) {
            std::fprintf(stderr, "quell-scope: unknown option %s\n%s", flag.c_str(), kUsage);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quell-scope: %s needs a value\n", flag.c_str());
            return 2;
        }
        // The next argument is taken whatever it looks like: "--png --text" names a file "--text"
        // and does not turn on text output.
        const char* value = argv[++i];
        bool ok = true;
        if (flag == "--http-port")
            ok = parsePort(value, options.httpPort);
        else if (flag == "--control-port")
            ok = parsePort(value, options.ports.control);
        else if (flag == "--client-port")
            ok = parsePort(value, options.ports.client);
        else if (flag == "--frame-port")
            ok = parsePort(value, options.ports.frames);
        else if (flag == "--png") {
            options.png = value;
            ok = !options.png.empty();
        } else if (flag == "--frames") {
            char* end = nullptr;
            options.frames = std::strtol(value, &end, 10);
            ok = *end == '\0' && options.frames >= 1;
        } else if (flag == "--timeout") {
            char* end = nullptr;
            options.timeoutSeconds = std::strtod(value, &end);
            ok = *end == '\0' && options.timeoutSeconds > 0;
        } else if (flag == "--sample-rate") {
            char* end = nullptr;
            options.sampleRate = std::strtof(value, &end);
            // strtof accepts "inf" and turns an overflow such as 1e99 into infinity, hence the
            // finite test; a NaN already fails the comparison with 0.
            ok = *end == '\0' && options.sampleRate > 0 && std::isfinite(options.sampleRate);
        } else {
            const Option* match = nullptr;
            for (const Option& o : kSettingOptions) {
                if (flag == o.flag)
                    match = &o;
            }
            ok = match && options.settings.set(match->setting, value);
        }
        if (!ok) {
            std::fprintf(stderr, "quell-scope: bad value for %s: %s\n", flag.c_str(), value);
            return 2;
        }
    }
    // Done after the loop, so the order of --png and --frames does not matter. With --text alone
    // the count stays 0.
    if (!options.png.empty() && options.frames == 0)
        options.frames = 1;
    return 0;
}

// Live: the web server, plus a frame count for re-announcing while nothing arrives.
class LiveListener : public ScopeClient::Listener {
public:
    explicit LiveListener(WebServer& web) : web_(web) {}
    void onSetup(int c, float r, int s) override { web_.onSetup(c, r, s); }
    void onSlider(const Slider& s) override { web_.onSlider(s); }
    void onFrame(const Frame& f) override {
        // Counts every frame that arrives, including those the web server drops for pacing or for
        // want of a page, so run does not take a working scope for a silent one.
        ++count;
        web_.onFrame(f);
    }
    long count = 0;

private:
    WebServer& web_;
};

// Polls until told to stop or `done` holds; tells the scope the settings again every second
// in which no frame came (a scope started before this client is waiting for them), asking
// for its set-up each time until one comes.
template <typename Listener, typename Done>
bool run(ScopeClient& client, Listener& listener, double timeoutSeconds, Done done) {
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    auto lastAnnounce = started;
    long framesAtAnnounce = 0;
    client.announce(false);
    while (!gStop.load() && !done()) {
        // The 20 ms limit also bounds how long a stop signal or the timeout can go unnoticed while
        // nothing arrives.
        client.poll(20, listener);
        auto now = Clock::now();
        // A timeout of 0 turns this test off, as live mode does.
        if (timeoutSeconds > 0 && now - started > std::chrono::duration<double>(timeoutSeconds))
            return false;
        if (now - lastAnnounce > std::chrono::seconds(1)) {
            // Compares the count with the one at the start of the window. If it went from 0 to 30,
            // nothing is sent and 30 becomes the new mark; if it is still 30 a second later, the
            // settings go out again.
            if (listener.count == framesAtAnnounce)
                client.announce(false);
            // Moves on even when nothing was announced, so it marks the start of the window and
            // not the last announcement.
            lastAnnounce = now;
            framesAtAnnounce = listener.count;
        }
    }
    // Covers both a stop signal and a finished listener, so a caller that must tell them apart has
    // to ask the listener itself. Only the timeout gives false.
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int parsed = parse(argc, argv, options);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, writing to a closed pipe returns an error instead of killing the
    // process, so batch mode can report it.
    std::signal(SIGPIPE, SIG_IGN);

    ScopeClient client(options.ports, options.settings, options.sampleRate);
    if (!client.open())
        return 1;

    if (options.text || !options.png.empty()) {
        // Either batch flag leads here, and both may be given together. With --png alone the null
        // stream means no text output.
        BatchListener listener(options.frames, options.text ? stdout : nullptr);
        bool finished =
            run(client, listener, options.timeoutSeconds, [&] { return listener.done(); });
        // Tested before the other outcomes, so that a failed write is reported as such and not as
        // a timeout or an early stop.
        if (listener.failed()) {
            std::fprintf(stderr, "quell-scope: cannot write standard output (%s)\n",
                         std::strerror(listener.writeError()));
            return 1;
        }
        if (!finished) {
            // With --frames 10 --timeout 5 and four frames received, this prints "4 of 10 frames
            // in 5 s". Without a frame count the timeout still gives status 1.
            if (options.frames > 0)
                std::fprintf(stderr, "quell-scope: %ld of %ld frames in %g s\n", listener.count,
                             options.frames, options.timeoutSeconds);
            else
                std::fprintf(stderr, "quell-scope: %ld frames in %g s, then --timeout ended it\n",
                             listener.count, options.timeoutSeconds);
            return 1;
        }
        // A stop signal before the frames asked for have come is no picture of the last one.
        if (options.frames > 0 && !listener.done()) {
            std::fprintf(stderr, "quell-scope: stopped after %ld of %ld frames\n", listener.count,
                         options.frames);
            return 1;
        }
        if (!options.png.empty()) {
            if (listener.count == 0) {
                std::fprintf(stderr, "quell-scope: no frame to draw\n");
                return 1;
            }
            if (!writeFramePng(listener.last, options.png))
                return 1;
        }
        return 0;
    }

    // Declared after the client it refers to, so it is destroyed first and its server stops while
    // the client still exists.
    WebServer web(client);
    if (!web.start(options.httpPort))
        return 1;
    std::printf("quell-scope: serving http://127.0.0.1:%d/\n", options.httpPort);
    // Standard output is buffered when it goes to a pipe or file; without the flush the address
    // could stay unseen while the loop runs.
    std::fflush(stdout);
    LiveListener listener(web);
    // No timeout and a condition that never holds, so only a signal ends live mode, with status 0.
    run(client, listener, 0, [] { return false; });
    return 0;
}
