// Reading and writing the files the PRU tools work on, safely: inputs must be regular files of
// bounded size (a directory, a device or a FIFO is refused instead of read as empty or for
// ever), and outputs are written under a temporary name that is renamed into place only once
// complete, so a failed run never leaves a truncated file.

#ifndef QUELL_CORE_BASE_FILE_IO_H
#define QUELL_CORE_BASE_FILE_IO_H

#include "OutputFile.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tarn {

// The bytes of the regular file at `path`, at most `maxBytes` of them; nothing, with `error`
// set to "cannot open (REASON)", "not a regular file" or "larger than N bytes", otherwise.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& error);

// Replaces the file at `path` with `bytes`; false, with `error` set, when that fails (the old
// file, if any, is left as it was).
bool writeFileReplacing(const std::string& path, const std::string& bytes, std::string& error);

// Flushes standard output, for a program whose product is what it prints there; false, with
// `error` set to "cannot write standard output (REASON)", when that or an earlier write to it
// failed (a full disk, /dev/full), so that the program does not report success.
bool flushStandardOutput(std::string& error);

} // namespace tarn

#endif
