/* What the board's time-stamped input files (analog inputs, digital lines, MIDI bytes) share:
 * a number as they spell it, their entries in time order, and reading a file whole before its
 * parser sees it. Main thread, before the run starts. */
#ifndef QUELL_SIM_BOARD_TIMED_FILE_H
#define QUELL_SIM_BOARD_TIMED_FILE_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

/* A decimal number spelled out completely (digits, '.', sign, exponent); no hexadecimal,
 * infinities or NaN. */
bool parseTimedFileNumber(const std::string& word, double& value);

/* Reads the file at `path` whole into `text`; if it cannot be opened, sets `error` to
 * "cannot open 'PATH': REASON" and returns false. */
bool readWholeTimedFile(const std::string& path, std::string& text, std::string& error);

/* Orders entries by `key(entry)`; entries of equal key keep their order. (Not
 * std::stable_sort: libstdc++ 12's is built on the deprecated get_temporary_buffer.) */
template <class Entry, class Key> void sortStablyBy(std::vector<Entry>& entries, Key key) {
    std::vector<std::pair<size_t, Entry>> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(i, entries[i]);
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return key(a.second) < key(b.second) ||
               (key(a.second) == key(b.second) && a.first < b.first);
    });
    for (size_t i = 0; i < order.size(); ++i)
        entries[i] = order[i].second;
}

/* Orders entries by their `seconds`, stably. */
template <class Entry> void sortByTime(std::vector<Entry>& entries) {
    sortStablyBy(entries, [](const Entry& e) { return e.seconds; });
}

/* Reads the file at `path` whole and hands its text to `parse(text, entries, why)`; a parse
 * failure gives the error "'PATH', WHY". */
template <class Entry, class Parse>
bool readTimedFile(const std::string& path, Parse parse, std::vector<Entry>& entries,
                   std::string& error) {
    std::string text;
    if (!readWholeTimedFile(path, text, error))
        return false;
    std::string why;
    if (!parse(std::string_view(text), entries, why)) {
        error = "'" + path + "', " + why;
        return false;
    }
    return true;
}

} // namespace sim

#endif
