/*
 * wav_file.cpp - a WAV file of 44100 Hz, 2-channel, 16-bit PCM.
 *
 * The header is the canonical 44 bytes: "RIFF" with the file's size less 8,
 * "WAVE", a 16-byte "fmt " chunk (PCM, 2 channels, 44100 Hz, 176400 bytes
 * per second, 4-byte blocks, 16 bits) and the "data" chunk. Sizes above
 * what 32 bits hold are written as the largest value.
 */
#include "wav_file.h"

#include "platform/audio_format.h"

namespace {

constexpr uint32_t kHeaderBytes = 44;

void Put16(uint8_t *at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t *at, uint32_t v) {
  Put16(at, v & 0xFFFFu);
  Put16(at + 2, v >> 16);
}

uint32_t Clamp32(uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

void WriteHeader(FILE *file, uint64_t dataBytes) {
  uint8_t h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                             ' ', 0,   0,   0,   0, 0, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                             0,   0,   0,   0,   0, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
  Put32(h + 4, Clamp32(dataBytes + kHeaderBytes - 8));
  Put32(h + 16, 16);                // fmt chunk size
  Put16(h + 20, 1);                 // PCM
  Put16(h + 22, kChannels);         // channels
  Put32(h + 24, kSampleRate);       // sample frames per second
  Put32(h + 28, kBytesPerSecond);   // bytes per second
  Put16(h + 32, kSampleFrameBytes); // bytes per sample frame
  Put16(h + 34, kBitsPerSample);    // bits per sample
  Put32(h + 40, Clamp32(dataBytes));
  std::fwrite(h, 1, kHeaderBytes, file);
}

} // namespace

bool WavFile::Create(const char *path) {
  file = std::fopen(path, "wb");
  if (!file)
    return false;
  dataBytes = 0;
  WriteHeader(file, 0);
  return true;
}

void WavFile::Write(const uint8_t *data, uint32_t bytes) {
  if (!file)
    return;
  dataBytes += std::fwrite(data, 1, bytes, file);
}

void WavFile::Close() {
  if (!file)
    return;
  if (std::fseek(file, 0, SEEK_SET) == 0)
    WriteHeader(file, dataBytes);
  std::fclose(file);
  file = nullptr;
}
