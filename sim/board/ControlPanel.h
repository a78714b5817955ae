/* The board's control page (--sim-panel): an HTTP and WebSocket server on a loopback port
 * (civetweb) whose page shows the board while it runs: the analog inputs as knobs and
 * sliders, the button, the digital lines, the LED, the analog outputs, the line levels and
 * the run's report, with a link to the scope viewer when one serves on its default port.
 *
 * What the page sets goes into the board's control queue through the panel's source, as a
 * line of the control file without its time ("analog 0 0.75", "button 1" is "button 0 1",
 * "digital 3 1"): it reaches the board at the next buffer switch. A WebSocket is taken
 * only from the panel's own page (or a program, which sends no Origin), never from a page
 * of another site open in the same browser.
 *
 * Threads: start and stop on the main thread; `publish` on the board's core thread (the
 * snapshots cross in a tarn::SpscRing); civetweb's threads serve requests and feed the
 * source one at a time (under the panel's lock); a thread of the panel sends the state to
 * the pages about 20 times a second. */
#ifndef QUELL_SIM_BOARD_CONTROL_PANEL_H
#define QUELL_SIM_BOARD_CONTROL_PANEL_H

#include "board/BoardSnapshot.h"
#include "board/ControlQueue.h"

#include "PageServer.h"
#include "SpscRing.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class ControlPanel {
public:
    static constexpr int kDefaultPort = 8690;
    // The scope viewer's page, linked while something serves there.
    static constexpr int kScopePort = 8680;

    /* `labels`: what each analog input is called on the page. */
    ControlPanel(ControlSource& source, std::array<std::string, 8> labels);
    ~ControlPanel();
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    /* Main thread: serves on 127.0.0.1:port; false with `error` set when it cannot. */
    bool start(int port, std::string& error);
    /* Main thread: closes the pages' sockets and stops serving; safe to repeat. */
    void stop();

    /* Core thread: the board now; dropped when the panel has not taken the last ones. */
    void publish(const BoardSnapshot& snapshot) { (void)snapshots_.tryPush(snapshot); }

    /* Any thread: a page's message, one control change; false if it is none. A page that
     * waits ("/wait?seconds=S&page=ID") says "shown ID SECONDS" once it shows the board at
     * SECONDS or later. */
    bool received(const std::string& text);

private:
    void sendLoop();
    void waitUntilShown(const char* query);
    std::string helloMessage() const;

    ControlSource& source_;
    const std::array<std::string, 8> labels_;
    tarn::SpscRing<BoardSnapshot> snapshots_;
    std::thread sender_;
    std::atomic<bool> stopping_{false};

    std::mutex mutex_; // the source's producer side, the latest state
    std::condition_variable stateChanged_;
    std::map<std::string, double> shown_; // what each waiting page shows
    double boardSeconds_ = 0;
    bool scopeServing_ = false;
    // Last: stopped first, while what its hooks use is still there.
    tarn::PageServer server_;
};

/* The page's JSON for one snapshot (`scope`: whether to link the viewer). */
std::string stateJson(const BoardSnapshot& s, bool scope);

} // namespace sim

#endif
