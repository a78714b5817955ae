/*
 * Checks numbers strictly and loads a file under a size limit, telling the caller of failure by a
 * false return.
 */
#include "board/TimedFile.h"

#include "FileIo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sim {

bool parseTimedFileNumber(const std::string& word, double& value) {
    // strtod on its own would also skip leading blanks and accept hexadecimal, "inf" and "nan".
    if (word.empty() || word.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    // "1.5.2" passes the character check, but strtod stops at the second point, short of the
    // word's end; "1e999" overflows and sets errno.
    return end == word.c_str() + word.size() && errno == 0 && std::isfinite(value);
}

constexpr size_t kMaxTimedFileBytes = size_t{64} << 20;

bool readWholeTimedFile(const std::string& path, std::string& text, std::string& error) {
    // Regular files only: a directory or a device would fail or be read for ever.
    if (::access(path.c_str(), R_OK) != 0) {
        error = "cannot open '" + path + "': " + strerror(errno);
        return false;
    }
    std::optional<std::string> file = tarn::readRegularFile(path, kMaxTimedFileBytes, error);
    if (!file) {
        error = "'" + path + "': " + error;
        return false;
    }
    text = std::move(*file);
    return true;
}

} // namespace sim
