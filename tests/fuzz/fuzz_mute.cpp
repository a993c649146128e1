/*
 * fuzz_mute.cpp - the silent-frame loader on random files.
 *
 * The input chooses a bit rate (one of the table's, one without a row, or
 * any 32-bit number), how long the host directory's path is (so that the
 * file's path may not fit MAX_PATH) and the file's bytes, which are
 * written as that bit rate's file in a folder of the fuzzer's own. The
 * loader must load exactly the first N bytes (N from the table) when the
 * file holds at least N and the path fits; otherwise a rate with a row gets
 * the built-in frame of N bytes (or the package data folder's file, when
 * that is there), and a rate without one no silent frame.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "pipeline/delivery.h"
#include "platform/platform.h"
#include "state/capture_state.h"

namespace {

std::string gDir;        // this fuzzer's folder
std::string gModulePath; // what PlatGetModuleFileName answers now

int32_t TableBytes(int32_t rate) {
  static const int32_t rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const int32_t bytes[] = {104, 157, 183, 209, 261, 313,  366,
                                  418, 522, 627, 731, 836, 1045, 1254};
  for (int i = 0; i < 14; ++i)
    if (rates[i] == rate)
      return bytes[i];
  return 0;
}

const std::string &Dir() {
  if (gDir.empty()) {
    char name[] = "/tmp/quindel_fuzz_mute_XXXXXX";
    FUZZ_CHECK(mkdtemp(name) != nullptr);
    gDir = name;
  }
  return gDir;
}

/* Whether the installed package's data folder holds a file for the rate
 * long enough to load (the loader's second place to look). */
bool DataFolderHolds(const char *name, int32_t bytes) {
#ifdef QUINDEL_DATA_DIR
  struct stat st;
  const std::string path = std::string(QUINDEL_DATA_DIR) + "/" + name;
  return stat(path.c_str(), &st) == 0 && st.st_size >= bytes;
#else
  (void)name;
  (void)bytes;
  return false;
#endif
}

} // namespace

/* The host executable's path, as the fuzzer chose it. */
extern "C" uint32_t PlatGetModuleFileName(char *buffer, uint32_t size) {
  if (!buffer || size == 0)
    return 0;
  const size_t n = gModulePath.size() < size ? gModulePath.size() : size - 1;
  std::memcpy(buffer, gModulePath.data(), n);
  buffer[n] = '\0';
  return gModulePath.size() < size ? static_cast<uint32_t>(n) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput in(data, size);
  static const int32_t kRates[] = {64,  96,  112, 128, 160, 192, 224, 256,
                                   320, 384, 32,  48,  56,  80,  0,   -64};
  const uint8_t choice = in.Byte();
  const int32_t rate = choice < 0xF0 ? kRates[choice % 16] : static_cast<int32_t>(in.U32());
  // Pad the directory with "./" steps: the same folder, a longer path.
  const size_t pads = in.Byte();
  std::string dir = Dir();
  for (size_t i = 0; i < pads; ++i)
    dir += "/.";
  gModulePath = dir + "/host";
  size_t fileBytes = 0;
  const uint8_t *file = in.Rest(&fileBytes);

  char name[32];
  std::snprintf(name, sizeof name, "mute%03d.mp2", static_cast<int>(rate));
  const std::string path = Dir() + "/" + name;
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file, 1, fileBytes, f);
    std::fclose(f);
  }

  std::memset(gState._abyMuteFrame, 0xEE, sizeof gState._abyMuteFrame);
  gState._iMuteFrameBytes = 12345;
  const int loaded = LoadMuteFrame(rate);

  const int32_t n = TableBytes(rate);
  const size_t fullPath = dir.size() + 1 + std::strlen(name);
  const bool fits = fullPath < PLAT_MAX_PATH && gModulePath.size() < PLAT_MAX_PATH;
  const bool expected = n > 0 && fits && fileBytes >= static_cast<size_t>(n);
  FUZZ_CHECK(gState._iMuteFrameBytes == n);
  if (expected) {
    FUZZ_CHECK(loaded == 1);
    FUZZ_CHECK(std::memcmp(gState._abyMuteFrame, file, static_cast<size_t>(n)) == 0);
  } else if (n > 0 && !DataFolderHolds(name, n)) {
    // The built-in frame: a Layer II header, then zero bits only.
    FUZZ_CHECK(loaded == 0);
    FUZZ_CHECK(gState._abyMuteFrame[0] == 0xFF && gState._abyMuteFrame[1] == 0xFD);
    for (int32_t i = 4; i < n; ++i)
      FUZZ_CHECK(gState._abyMuteFrame[i] == 0);
  } else {
    FUZZ_CHECK(loaded == (n > 0 ? 1 : 0));
  }
  for (size_t i = static_cast<size_t>(n > 0 ? n : 0); i < sizeof gState._abyMuteFrame; ++i)
    FUZZ_CHECK(gState._abyMuteFrame[i] == 0xEE); // nothing beyond the frame is written
  std::remove(path.c_str());
  return 0;
}
