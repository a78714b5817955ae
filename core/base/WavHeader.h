/* The frame count a WAV or RF64 file's header claims, read from its chunks without decoding
 * it, so that a reader can tell a file cut short (its data chunk claims more bytes than the
 * file holds) from a whole one. */
#ifndef QUELL_CORE_BASE_WAV_HEADER_H
#define QUELL_CORE_BASE_WAV_HEADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace wav {

/* Reads `count` bytes at `offset` into `to`; false when the source holds fewer. */
using ReadAt = std::function<bool(uint64_t offset, uint8_t* to, size_t count)>;

/* Frames the data chunk claims (its size over the format chunk's bytes per frame), or -1 when
 * the bytes are neither WAV nor RF64 or their chunks cannot be walked to the data chunk. */
int64_t claimedFrames(const ReadAt& readAt);
/* The same for a file, or for bytes held in memory. */
int64_t claimedFrames(const std::string& path);
int64_t claimedFrames(const uint8_t* bytes, size_t size);

} // namespace wav

#endif
