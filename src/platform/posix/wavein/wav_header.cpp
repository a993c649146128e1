/*
 * wav_header.cpp - reading the header of a RIFF/WAVE file, which comes from
 * outside and is trusted in nothing: every chunk size is checked against
 * the bytes at hand and against the file's length, odd chunks are padded,
 * and the walk is bounded.
 */
#include <cstring>

#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr int kMaxChunks = 1000;

uint16_t Le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadFormat(const uint8_t *chunk, uint32_t size, WavInfo *info) {
  if (size < 16)
    return false;
  info->formatTag = Le16(chunk);
  info->channels = Le16(chunk + 2);
  info->samplesPerSec = Le32(chunk + 4);
  info->blockAlign = Le16(chunk + 12);
  info->bitsPerSample = Le16(chunk + 14);
  return info->channels != 0 && info->blockAlign != 0;
}

} // namespace

bool ParseWavHeader(const uint8_t *bytes, size_t size, uint64_t fileSize, WavInfo *info) {
  *info = WavInfo{};
  if (size < 12 || fileSize < size || std::memcmp(bytes, "RIFF", 4) != 0 ||
      std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return false;
  bool haveFormat = false;
  uint64_t at = 12;
  for (int n = 0; n < kMaxChunks && at + 8 <= size; ++n) {
    const uint8_t *chunk = bytes + at;
    const uint32_t chunkSize = Le32(chunk + 4);
    const uint64_t body = at + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat)
        return false;
      uint64_t available = fileSize - body;
      uint64_t dataBytes = chunkSize < available ? chunkSize : available;
      info->dataOffset = body;
      info->dataBytes = dataBytes - dataBytes % info->blockAlign;
      return true;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (body + chunkSize > size || !ReadFormat(bytes + body, chunkSize, info))
        return false;
      haveFormat = true;
    }
    at = body + chunkSize + (chunkSize & 1u);
  }
  return false;
}
