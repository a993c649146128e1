/*
 * card_config.cpp - reading QUINDEL_CARD and the WAV file it may name.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_internal.h"

namespace {

// Starts at the highest byte and shifts down, so the result does not depend on the host's byte
// order: 34 12 gives 0x1234. The caller checks that the bytes exist; at most four fit.
uint32_t ReadLe(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

/* The file's sample frames as interleaved stereo, or false. */
bool LoadWav(const std::string &path, std::vector<int16_t> *frames) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  std::vector<uint8_t> file;
  uint8_t block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    file.insert(file.end(), block, block + n);
  std::fclose(f);
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(&file[8], "WAVE", 4))
    return false;
  uint32_t channels = 0, rate = 0, bits = 0, format = 0;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = ReadLe(&file[at + 4], 4);
    const size_t body = at + 8;
    // The loop condition guarantees body <= file.size(), so this subtraction cannot wrap, whereas
    // body + size could where size_t has 32 bits.
    if (size > file.size() - body)
      return false;
    if (!std::memcmp(&file[at], "fmt ", 4) && size >= 16) {
      format = ReadLe(&file[body], 2);
      channels = ReadLe(&file[body + 2], 2);
      rate = ReadLe(&file[body + 4], 4);
      bits = ReadLe(&file[body + 14], 2);
    } else if (!std::memcmp(&file[at], "data", 4)) {
      // A data chunk that comes before any fmt chunk still finds format 0 and is refused here.
      if (format != 1 || bits != kBitsPerSample || rate != kSampleRate ||
          (channels != 1 && channels != 2))
        return false;
      // A trailing partial frame is dropped: 10 bytes of stereo make 2 frames.
      const size_t count = size / (2 * channels);
      frames->resize(count * 2);
      for (size_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < 2; ++c) {
          // Mono reads the same sample for both output channels.
          const size_t s = body + (i * channels + (channels == 2 ? c : 0)) * 2;
          (*frames)[i * 2 + c] = static_cast<int16_t>(ReadLe(&file[s], 2));
        }
      return count > 0;
    }
    // RIFF pads chunks to even length: a 5-byte body at 20 puts the next header at 26.
    at = body + size + (size & 1);
  }
  return false;
}

void ApplyItem(const std::string &item, CardConfig *config) {
  if (item == "tone") {
    config->bWav = false;
  } else if (item.rfind("tone:", 0) == 0) {
    config->bWav = false;
    config->dToneHz = std::strtod(item.c_str() + 5, nullptr);
  } else if (item.rfind("wav:", 0) == 0) {
    // bWav stays true when loading fails, so the empty sample list stands for silence and the tone
    // does not come back.
    config->bWav = true;
    config->aWav.clear();
    if (!LoadWav(item.substr(4), &config->aWav)) {
      config->aWav.clear();
      std::fprintf(stderr, "simulated card: cannot use the WAV file %s; silence\n",
                   item.c_str() + 4);
    }
  } else if (item.rfind("ppm=", 0) == 0) {
    config->dPpm = std::strtod(item.c_str() + 4, nullptr);
  } else if (item.rfind("fail-add=", 0) == 0) {
    // Counts from 1, as TakeBuffer compares it after incrementing: 3 refuses the third add, 0
    // refuses none.
    config->dwFailAdd = static_cast<uint32_t>(std::strtoul(item.c_str() + 9, nullptr, 10));
  } else if (!item.empty()) {
    std::fprintf(stderr, "simulated card: QUINDEL_CARD item '%s' ignored\n", item.c_str());
  }
}

} // namespace

// Items apply from left to right, so a later one overrides an earlier one. Since commas separate
// items, a WAV path cannot contain one.
CardConfig ReadCardConfig() {
  CardConfig config;
  const char *text = std::getenv("QUINDEL_CARD");
  if (!text)
    return config;
  const std::string all(text);
  // The bound includes all.size() so that a trailing comma yields one last empty item, which
  // ApplyItem ignores; end + 1 then ends the loop.
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find(',', start);
    if (end == std::string::npos)
      end = all.size();
    ApplyItem(all.substr(start, end - start), &config);
    start = end + 1;
  }
  return config;
}
