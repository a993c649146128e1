/*
 * wavein_config.cpp - reading QUINDEL_WAVEIN, which chooses the source of
 * the wave input: unset (PulseAudio's default source when a server answers,
 * else ALSA's default), "alsa[:NAME]", "pulse[:SOURCE]", "tone[:HZ][,ppm=P]",
 * "wav:PATH" or
 * "clap[:every=S][,ppm=P][,latency=MS]".
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/wavein/wavein_device.h"

namespace {

// Accepts 1 to 511 bytes, leaving room for the terminator that length + 1 copies. A longer name is
// refused rather than cut, as a cut one could name another device or file.
bool CopyName(const char *text, WaveInConfig *config) {
  size_t length = std::strlen(text);
  if (length == 0 || length >= sizeof config->name)
    return false;
  std::memcpy(config->name, text, length + 1);
  return true;
}

/* "[:HZ][,ppm=P]" after "tone". */
bool ParseTone(const char *rest, WaveInConfig *config) {
  // Both parts are optional but their order is fixed, and rest moves past each one read. For
  // ":1000,ppm=50" it stops at ",ppm=50" after setting 1000 Hz, then at the end after setting 50.
  if (*rest == ':') {
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // look like a failure.
    errno = 0;
    double hz = std::strtod(rest + 1, &end);
    // An end that has not moved means no number was there. NaN needs isfinite, because it compares
    // false with both limits.
    if (end == rest + 1 || errno != 0 || !std::isfinite(hz) || hz <= 0.0 || hz > 20000.0)
      return false;
    config->toneHz = hz;
    rest = end;
  }
  if (std::strncmp(rest, ",ppm=", 5) == 0) {
    char *end = nullptr;
    errno = 0;
    long ppm = std::strtol(rest + 5, &end, 10);
    if (end == rest + 5 || errno != 0 || ppm < -kMaxToneOffsetPpm || ppm > kMaxToneOffsetPpm)
      return false;
    config->ppm = static_cast<int32_t>(ppm);
    rest = end;
  }
  // Whatever is left over makes the value invalid, which is also how "tones" is refused.
  return *rest == '\0';
}

/* "[:every=S][,ppm=P][,latency=MS]" after "clap": items separated by
 * commas, the first after ':' or ','. */
bool ParseClap(const char *rest, WaveInConfig *config) {
  if (*rest == '\0')
    return true;
  if (*rest != ':' && *rest != ',')
    return false;
  // Items may come in any order, and a repeated one overrides the earlier. In
  // ":every=5,latency=200" the first pass ends at the comma and the second at the terminator; a
  // trailing comma leaves an empty item, which is refused.
  while (*rest == ':' || *rest == ',') {
    const char *item = rest + 1;
    char *end = nullptr;
    errno = 0;
    if (std::strncmp(item, "every=", 6) == 0) {
      const double every = std::strtod(item + 6, &end);
      if (end == item + 6 || errno != 0 || !std::isfinite(every) || every < 0.1 || every > 3600)
        return false;
      config->clapEverySeconds = every;
    } else if (std::strncmp(item, "ppm=", 4) == 0) {
      const long ppm = std::strtol(item + 4, &end, 10);
      if (end == item + 4 || errno != 0 || ppm < -kMaxToneOffsetPpm || ppm > kMaxToneOffsetPpm)
        return false;
      // The range check above makes the narrowing from long lossless.
      config->ppm = static_cast<int32_t>(ppm);
    } else if (std::strncmp(item, "latency=", 8) == 0) {
      const long ms = std::strtol(item + 8, &end, 10);
      if (end == item + 8 || errno != 0 || ms < 0 || ms > 10000)
        return false;
      config->latencyMs = static_cast<uint32_t>(ms);
    } else {
      return false;
    }
    rest = end;
  }
  return *rest == '\0';
}

} // namespace

// The defaults are restored first, then overwritten as parts are read, so after a false return
// config may be half filled and is not to be used.
bool ParseWaveInConfig(const char *text, WaveInConfig *config, char *error, size_t errorSize) {
  *config = WaveInConfig{};
  bool ok = true;
  // The kind stays Default here, and SourceOpen later chooses between PulseAudio and ALSA.
  if (text == nullptr || *text == '\0')
    ok = true;
  else if (std::strcmp(text, "alsa") == 0)
    config->kind = WaveSourceKind::Alsa;
  else if (std::strncmp(text, "alsa:", 5) == 0) {
    config->kind = WaveSourceKind::Alsa;
    ok = CopyName(text + 5, config);
  } else if (std::strcmp(text, "pulse") == 0) {
    config->kind = WaveSourceKind::Pulse;
    config->name[0] = '\0';
  } else if (std::strncmp(text, "pulse:", 6) == 0) {
    config->kind = WaveSourceKind::Pulse;
    ok = CopyName(text + 6, config);
  } else if (std::strncmp(text, "tone", 4) == 0) {
    // Only the prefix has been matched so far; ParseTone judges everything after it, including a
    // missing separator.
    config->kind = WaveSourceKind::Tone;
    ok = ParseTone(text + 4, config);
  } else if (std::strncmp(text, "clap", 4) == 0) {
    config->kind = WaveSourceKind::Clap;
    ok = ParseClap(text + 4, config);
  } else if (std::strncmp(text, "wav:", 4) == 0) {
    config->kind = WaveSourceKind::Wav;
    ok = CopyName(text + 4, config);
  } else
    ok = false;
  // error is written only on failure, and snprintf cuts it to errorSize, so a very long value can
  // push out the list of accepted forms.
  if (!ok)
    std::snprintf(error, errorSize,
                  "QUINDEL_WAVEIN=\"%s\" names no source (alsa[:NAME], pulse[:SOURCE], "
                  "tone[:HZ][,ppm=P], "
                  "wav:PATH, clap[:every=S][,ppm=P][,latency=MS])",
                  text);
  return ok;
}
