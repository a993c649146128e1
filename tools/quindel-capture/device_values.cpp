/*
 * device_values.cpp - checking the device options' values.
 */
#include "device_values.h"
#include "number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool StartsWith(const std::string &s, const char *prefix) {
  // rfind from position 0 can match only at the start, so the rest of s is not searched. A string
  // shorter than the prefix gives false.
  return s.rfind(prefix, 0) == 0;
}

// Accepts a decimal integer that fills the whole text: "5x" fails because end stops at the x, and
// "-" because nothing was converted. *value is written even when the number is refused, so callers
// use it only after true.
bool ParseLong(const std::string &text, long *value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an older error
  // would otherwise refuse a good number.
  errno = 0;
  *value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0;
}

} // namespace

// *tone is written only on success. "tone:1000,ppm=50" splits at the comma into ":1000" and
// "ppm=50"; plain "tone" keeps the defaults of ToneValue.
bool ParseToneValue(const std::string &value, ToneValue *tone) {
  if (!StartsWith(value, "tone"))
    return false;
  std::string rest = value.substr(4);
  ToneValue t;
  const size_t comma = rest.find(',');
  const std::string hz = rest.substr(0, comma);
  if (!hz.empty()) {
    // The text after "tone" must begin with a colon, which refuses words such as "tonearm". The
    // range is tested last because t.hz holds the given number only once ParseNumber has
    // succeeded.
    if (hz[0] != ':' || !ParseNumber(hz.substr(1), &t.hz) || t.hz <= 0 || t.hz > 20000)
      return false;
  }
  if (comma != std::string::npos) {
    long ppm = 0;
    // Everything after the first comma is one item, so a second item makes ParseLong fail:
    // "tone,ppm=5,ppm=6" is refused.
    const std::string item = rest.substr(comma + 1);
    if (!StartsWith(item, "ppm=") || !ParseLong(item.substr(4), &ppm) || ppm < -100000 ||
        ppm > 100000)
      return false;
    // The range check above makes this narrowing from long lossless.
    t.ppm = static_cast<int>(ppm);
  }
  *tone = t;
  return true;
}

// The items may come in any order, and a repeated one overrides the earlier. *clap is written only
// when all of them are good.
bool ParseClapValue(const std::string &value, ClapValue *clap) {
  if (!StartsWith(value, "clap"))
    return false;
  ClapValue c;
  std::string rest = value.substr(4);
  // Keeps words that merely begin with "clap", such as "clapper", from being read as items.
  if (!rest.empty() && rest[0] != ':' && rest[0] != ',')
    return false;
  // At the top of each pass rest begins with its separator. ":every=5,ppm=20" gives the item
  // "every=5" and leaves ",ppm=20"; the next pass takes "ppm=20" and leaves nothing.
  while (!rest.empty()) {
    // The search starts at 1 to skip the separator in front, which may itself be a comma.
    const size_t next = rest.find(',', 1);
    const std::string item = rest.substr(1, next == std::string::npos ? next : next - 1);
    rest = next == std::string::npos ? "" : rest.substr(next);
    long n = 0;
    if (StartsWith(item, "every=")) {
      if (!ParseNumber(item.substr(6), &c.everySeconds) || c.everySeconds < 0.1 ||
          c.everySeconds > 3600)
        return false;
    } else if (StartsWith(item, "ppm=")) {
      if (!ParseLong(item.substr(4), &n) || n < -100000 || n > 100000)
        return false;
      c.ppm = static_cast<int>(n);
    } else if (StartsWith(item, "latency=")) {
      if (!ParseLong(item.substr(8), &n) || n < 0 || n > 10000)
        return false;
      c.latencyMs = static_cast<int>(n);
    } else {
      // Empty items end here too, so "clap:" and a trailing comma are refused.
      return false;
    }
  }
  *clap = c;
  return true;
}

std::string WaveInDeviceValue(const std::optional<std::string> &option, std::string (*fallback)()) {
  if (option)
    return *option;
  const char *set = std::getenv("QUINDEL_WAVEIN");
  // A variable that is set but empty counts as unset, whereas an empty option is returned as
  // given.
  return set && *set ? set : fallback();
}

bool IsAlsaValue(const std::string &value) {
  // More than 5 characters means that a name follows the colon; "alsa:" alone is refused.
  return value == "alsa" || (StartsWith(value, "alsa:") && value.size() > 5);
}

// Checks the form only: whether a device or WAV file exists is not looked up. The parsed tone and
// clap are dropped, and *error is written only when the value is refused.
bool CheckDeviceValue(const std::string &value, std::string *error) {
  ToneValue tone;
  ClapValue clap;
  const bool ok = IsAlsaValue(value) || value == "pulse" ||
                  (StartsWith(value, "pulse:") && value.size() > 6) ||
                  (StartsWith(value, "wav:") && value.size() > 4) || ParseToneValue(value, &tone) ||
                  ParseClapValue(value, &clap);
  if (!ok)
    *error = "--device " + value +
             ": the devices are alsa[:NAME], pulse[:SOURCE], tone[:HZ][,ppm=P] (0 < HZ <= 20000, "
             "|P| <= 100000), wav:PATH and clap[:every=S][,ppm=P][,latency=MS] "
             "(0.1 <= S <= 3600, 0 <= MS <= 10000)";
  return ok;
}

bool CheckCardValue(const std::string &value, std::string *error) {
  size_t start = 0;
  // The comparison includes value.size() so that an empty value, or the end of one with a trailing
  // comma, is still seen as an empty item and refused: "tone," yields "tone" and then "".
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos)
      end = value.size();
    // The split comes before any item is looked at, so a WAV path with a comma in it is cut there.
    const std::string item = value.substr(start, end - start);
    double number = 0;
    long count = 0;
    // ppm is read as a double here, unlike the whole number that --device takes. The count of
    // fail-add may be 0 but not negative.
    const bool ok =
        item == "tone" ||
        (StartsWith(item, "tone:") && ParseNumber(item.substr(5), &number) && number > 0 &&
         number <= 20000) ||
        (StartsWith(item, "wav:") && item.size() > 4) ||
        (StartsWith(item, "ppm=") && ParseNumber(item.substr(4), &number) &&
         std::fabs(number) <= 100000) ||
        (StartsWith(item, "fail-add=") && ParseLong(item.substr(9), &count) && count >= 0);
    if (!ok) {
      *error = "--card " + value + ": '" + item +
               "' is not a card item; the items, separated by commas, are tone, tone:HZ, "
               "wav:PATH, ppm=P and fail-add=N";
      return false;
    }
    // After the last item end is value.size(), so start passes it and the loop ends.
    start = end + 1;
  }
  return true;
}

bool CheckPlaybackValue(const std::string &value, std::string *error) {
  const bool ok = IsAlsaValue(value) || value == "pulse" ||
                  (StartsWith(value, "pulse:") && value.size() > 6) || value == "null" ||
                  (StartsWith(value, "wav:") && value.size() > 4);
  if (!ok)
    *error = "--playback " + value + ": the outputs are alsa[:NAME], null and wav:PATH";
  return ok;
}

bool IsPlaybackSynthetic(const std::string &value) {
  // Only the prefix counts, so a bare "wav:" is synthetic here; CheckPlaybackValue is what refuses
  // it.
  return value == "null" || StartsWith(value, "wav:");
}

// The simulated list has no wav:PATH line; the clap line is common to both.
std::string SyntheticCaptureLines(bool simulated) {
  std::string lines = simulated
                          ? "  tone[:HZ][,ppm=P]  the simulated sound card's tone (440 Hz), its "
                            "clock P ppm fast or slow\n"
                          : "  tone[:HZ][,ppm=P]  the built-in tone (440 Hz), its clock P ppm "
                            "fast or slow\n"
                            "  wav:PATH  a WAV file (44100 Hz, 16 bits, stereo), then silence\n";
  return lines + "  clap[:every=S][,ppm=P][,latency=MS]  a 1 kHz burst every S s (default "
                 "10), the first sample MS ms late\n";
}

std::string CaptureCardLines(bool simulated) {
  return std::string("capture card (--source card --card ITEMS, separated by commas") +
         (simulated ? ", simulated" : "") +
         "):\n"
         "  tone, tone:HZ  the card's tone (440 Hz)\n"
         "  wav:PATH  a WAV file (44100 Hz, 16 bits, stereo), then silence\n"
         "  ppm=P  the card's clock P ppm fast or slow\n"
         "  fail-add=N  the card refuses the Nth buffer handed to it\n";
}

std::string SyntheticPlaybackLines(bool simulated) {
  return std::string("  null  nothing, at the pace of the ") + (simulated ? "virtual " : "") +
         "clock\n"
         "  wav:PATH  a WAV file of what the monitor plays\n";
}
