// Headless Chromium as the page tests run it: a profile of its own, no first-run or
// background traffic, a fixed window, and --no-sandbox only when running as root (Chromium
// refuses to start sandboxed there). A page's load event (which a page may hold back, as
// ours do with ?wait) ends the run.
#ifndef QUELL_TESTS_SUPPORT_HEADLESS_CHROMIUM_H
#define QUELL_TESTS_SUPPORT_HEADLESS_CHROMIUM_H

#include "ChildProcess.h"
#include "TempDir.h"

#include <string>
#include <unistd.h>
#include <vector>

namespace headless {

/* Chromium on `url` with `output` (--screenshot=FILE or --dump-dom) in `profile`. */
inline ChildProcess chromium(const std::string& url, const std::string& output,
                             const std::string& profile, const std::string& window = "820,720") {
    std::vector<std::string> browser{"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile,
                                     "--window-size=" + window,
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     output};
    if (geteuid() == 0)
        browser.push_back("--no-sandbox");
    browser.push_back(url);
    return ChildProcess(browser);
}

/* The document at `url` once its load event fires; empty when Chromium failed. */
inline std::string pageDocument(const std::string& url) {
    quelltest::TempDir profile("quell-chromium");
    ChildProcess browser = chromium(url, "--dump-dom", profile.dir());
    std::string document, line;
    while (browser.readLine(line, 90000))
        document += line + "\n";
    return browser.wait() == 0 ? document : std::string();
}

/* A screenshot of the page at `url` in `shot` once its load event fires. */
inline bool screenshotOf(const std::string& url, const std::string& shot,
                         const std::string& window = "820,720") {
    quelltest::TempDir profile("quell-chromium");
    ChildProcess browser = chromium(url, "--screenshot=" + shot, profile.dir(), window);
    return profile.made() && browser.waitFor(90000) == 0;
}

} // namespace headless

#endif
