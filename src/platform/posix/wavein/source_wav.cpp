/*
 * source_wav.cpp - a WAV file as the source: its samples in the file's own
 * format, which must be the opened one, at the pace of the tick clock, and
 * silence once the file has run out.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/wavein/wavein_device.h"

namespace {

// Opening checks the header against the opened format and leaves the file at its first sample
// byte, with the data length in wavBytesLeft. Each read then moves the file position and that
// count on together, so nothing else may move either. The clock alone decides how many frames a
// read returns, whatever the file still holds.
constexpr size_t kHeaderProbeBytes = 65536; // the data chunk must begin within these

bool MatchesFormat(const WavInfo &info, const PlatWaveFormat &format) {
  return info.formatTag == PLAT_WAVE_FORMAT_PCM && info.channels == format.nChannels &&
         info.samplesPerSec == format.nSamplesPerSec && info.bitsPerSample == 16 &&
         info.blockAlign == format.nBlockAlign;
}

} // namespace

uint32_t WavOpen(WaveSource *source) {
  const char *path = source->config.name;
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    WaveInWarn("cannot open WAV file \"%s\": %s", path, std::strerror(errno));
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  struct stat st {};
  auto *probe = static_cast<uint8_t *>(std::malloc(kHeaderProbeBytes));
  WavInfo info;
  // Only a regular file will do: the parser is given its size, and the seek below must be able to
  // go back.
  bool ok = probe != nullptr && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    size_t got = std::fread(probe, 1, kHeaderProbeBytes, file);
    ok = ParseWavHeader(probe, got, static_cast<uint64_t>(st.st_size), &info);
  }
  std::free(probe);
  if (!ok) {
    WaveInWarn("\"%s\" is not a RIFF/WAVE file with a data chunk", path);
    std::fclose(file);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  if (!MatchesFormat(info, source->format)) {
    WaveInWarn("\"%s\" holds %u Hz, %u channels, %u bits (tag %u), not the opened format", path,
               info.samplesPerSec, info.channels, info.bitsPerSample, info.formatTag);
    std::fclose(file);
    return PLAT_WAVERR_BADFORMAT;
  }
  // The probe has read past the header, up to 64 KiB in, so the position must return to the first
  // sample.
  if (std::fseek(file, static_cast<long>(info.dataOffset), SEEK_SET) != 0) {
    std::fclose(file);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  source->wavFile = file;
  source->wavBytesLeft = info.dataBytes;
  return PLAT_MMSYSERR_NOERROR;
}

int32_t WavRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  const uint32_t frames = PacedClockTake(&source->clock, maxFrames);
  const size_t bytes = static_cast<size_t>(frames) * source->format.nBlockAlign;
  size_t fromFile =
      source->wavBytesLeft < bytes ? static_cast<size_t>(source->wavBytesLeft) : bytes;
  if (fromFile > 0) {
    size_t got = std::fread(out, 1, fromFile, source->wavFile);
    // A short read zeroes the count, so later reads give silence without trying the file again.
    source->wavBytesLeft = got == fromFile ? source->wavBytesLeft - got : 0;
    fromFile = got;
  }
  // With 441 frames of 4 bytes due and 1000 bytes left, 1000 come from the file and 764 are
  // zeroed; 441 is still returned.
  std::memset(out + fromFile, 0, bytes - fromFile);
  return static_cast<int32_t>(frames);
}

void WavClose(WaveSource *source) {
  if (source->wavFile != nullptr)
    std::fclose(source->wavFile);
  source->wavFile = nullptr;
}
