/*
 * mute_frame_test.cpp - loading the silent frame for a bit rate from the
 * host executable's directory, the package's data folder after it, and the
 * built-in frame when neither has the file.
 *
 * The real files (generated at build time beside every test executable)
 * are only read here. Files of a test's own making never go there, where
 * other test executables read the real ones at the same time: such a test
 * copies the probe host (mute_probe.cpp) into a temporary folder of its
 * own, writes the files beside it and runs it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pipeline/delivery.h"
#include "state/capture_state.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

/* n bytes that differ from position to position. */
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

fs::path ExecutableDirectory() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

/* ---- the real files, in this executable's directory ---- */

TEST(MuteFrameTest, EveryRowIsTheLayerTwoFrameLengthAndOtherRatesHaveNone) {
  const int withRow[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int rate : withRow)
    EXPECT_EQ(MuteFrameBytesFor(rate), std::lround(144.0 * rate * 1000 / 44100)) << rate;
  for (int rate : {0, 40, 127, 129, 448, -64})
    EXPECT_EQ(MuteFrameBytesFor(rate), 0) << rate;
}

TEST(MuteFrameTest, ThreeHundredTwentyLoadsTheFirstBytesOfItsFile) {
  const std::vector<uint8_t> file = ReadFile(ExecutableDirectory() / "mute320.mp2");
  ASSERT_GE(file.size(), 1045u) << "the build generates the silent-frame files";
  ASSERT_EQ(LoadMuteFrame(320), 1);
  ASSERT_EQ(gState._iMuteFrameBytes, 1045);
  EXPECT_EQ(std::vector<uint8_t>(gState._abyMuteFrame, gState._abyMuteFrame + 1045),
            std::vector<uint8_t>(file.begin(), file.begin() + 1045));
}

TEST(MuteFrameTest, ARateWithoutARowForgetsTheFrameBefore) {
  ASSERT_EQ(LoadMuteFrame(128), 1);
  EXPECT_EQ(gState._iMuteFrameBytes, 418);
  EXPECT_EQ(LoadMuteFrame(129), 0);
  EXPECT_EQ(gState._iMuteFrameBytes, 0);
}

/* ---- files of the test's own, beside a copy of the probe host ---- */

struct Probe {
  int result = -1;
  int bytes = -1;
  std::vector<uint8_t> frame;
};

/* A temporary folder of its own with the probe host in it. */
class ProbeFolder {
public:
  /* A folder of its own below the temporary directory, with folders of
   * "d"s below it up to a path of directoryLength characters when longer. */
  explicit ProbeFolder(size_t directoryLength = 0, const char *probeName = "probe",
                       const char *probe = QUINDEL_MUTE_PROBE) {
    std::string templ = (fs::temp_directory_path() / "quindel-mute-XXXXXX").string();
    if (!mkdtemp(templ.data()))
      return;
    root_ = templ;
    folder_ = root_;
    size_t remaining = directoryLength > templ.size() ? directoryLength - templ.size() : 0;
    while (remaining > 0) { // each level: a separator and up to 100 characters
      size_t length = std::min<size_t>(100, remaining - 1);
      if (remaining - (length + 1) == 1)
        --length; // leave room for a whole level, never an empty one
      folder_ /= std::string(length, 'd');
      remaining -= length + 1;
    }
    std::error_code error;
    fs::create_directories(folder_, error);
    probe_ = folder_ / probeName;
    fs::create_hard_link(probe, probe_, error);
    if (error)
      fs::copy_file(probe, probe_, error);
    ok_ = !error;
  }
  ~ProbeFolder() {
    std::error_code error;
    if (!root_.empty())
      fs::remove_all(root_, error);
  }
  bool ok() const { return ok_; }
  const fs::path &folder() const { return folder_; }
  static size_t BaseLength() {
    return (fs::temp_directory_path() / "quindel-mute-XXXXXX").string().size();
  }

  Probe Run(int bitRate) const {
    Probe probe;
    std::string command = "'";
    command += probe_.string();
    command += "' ";
    command += std::to_string(bitRate);
    FILE *out = popen(command.c_str(), "r");
    if (!out)
      return probe;
    char hex[4096] = {};
    if (std::fscanf(out, "%d %d %4095s", &probe.result, &probe.bytes, hex) == 3 && hex[0] != '-')
      for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        probe.frame.push_back(
            static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    pclose(out);
    return probe;
  }

private:
  fs::path root_, folder_, probe_;
  bool ok_ = false;
};

/* The generator's file for a bit rate, as the build made it beside this
 * executable: what the built-in frame must equal byte for byte. */
std::vector<uint8_t> GeneratedFile(int bitRate) {
  char name[32];
  std::snprintf(name, sizeof name, "mute%03d.mp2", bitRate);
  return ReadFile(ExecutableDirectory() / name);
}

struct FileCase {
  const char *what;
  int bitRate;
  const char *file; // written in the folder, null for none
  size_t fileBytes;
  int loadedBytes; // 0: not loaded from the file, the built-in frame stands in
};

TEST(MuteFrameFileTest, TheFirstBytesOfAFileLongEnoughAreTheFrame) {
  ProbeFolder folder;
  ASSERT_TRUE(folder.ok());
  const FileCase cases[] = {
      {"longer file", 64, "mute064.mp2", 300, 209},
      {"exactly long enough", 64, "mute064.mp2", 209, 209},
      {"one byte short", 64, "mute064.mp2", 208, 0},
      {"empty file", 64, "mute064.mp2", 0, 0},
      {"no file", 64, nullptr, 0, 0},
      {"three digits at least", 96, "mute096.mp2", 313, 313},
  };
  for (const FileCase &c : cases) {
    std::error_code error;
    for (const char *name : {"mute064.mp2", "mute096.mp2"})
      fs::remove(folder.folder() / name, error);
    const std::vector<uint8_t> content = Pattern(c.fileBytes);
    if (c.file)
      WriteFile(folder.folder() / c.file, content);

    const Probe probe = folder.Run(c.bitRate);
    EXPECT_EQ(probe.result, c.loadedBytes ? 1 : 0) << c.what;
    EXPECT_EQ(probe.bytes, MuteFrameBytesFor(c.bitRate)) << c.what;
    const std::vector<uint8_t> expected =
        c.loadedBytes ? std::vector<uint8_t>(content.begin(), content.begin() + c.loadedBytes)
                      : GeneratedFile(c.bitRate);
    EXPECT_EQ(probe.frame, expected) << c.what;
  }
}

/* A rate without a row has no silent frame, even with its file present. */
TEST(MuteFrameFileTest, ARateWithoutARowHasNoFrameEvenWithAFile) {
  ProbeFolder folder;
  ASSERT_TRUE(folder.ok());
  WriteFile(folder.folder() / "mute040.mp2", Pattern(1000));
  const Probe probe = folder.Run(40);
  EXPECT_EQ(probe.result, 0);
  EXPECT_EQ(probe.bytes, 0);
  EXPECT_TRUE(probe.frame.empty());
}

/* Without any file the built-in frame stands in, for every rate with a
 * row: the very bytes of the generator's file, so that the stream is the
 * same whether the file was there or not. */
TEST(MuteFrameFileTest, TheBuiltInFrameIsTheGeneratorsFileByteForByte) {
  ProbeFolder folder;
  ASSERT_TRUE(folder.ok());
  for (int rate : {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}) {
    const std::vector<uint8_t> generated = GeneratedFile(rate);
    ASSERT_EQ(generated.size(), static_cast<size_t>(MuteFrameBytesFor(rate))) << rate;
    const Probe probe = folder.Run(rate);
    EXPECT_EQ(probe.result, 0) << rate;
    EXPECT_EQ(probe.frame, generated) << rate;
  }
}

/* The package's data folder comes after the host directory and before the
 * built-in frame. */
TEST(MuteFrameFileTest, TheDataFolderComesAfterTheHostDirectory) {
  ProbeFolder folder(0, "probe", QUINDEL_MUTE_PROBE_DATA);
  ASSERT_TRUE(folder.ok());
  const fs::path data = QUINDEL_MUTE_PROBE_DATA_DIR;
  std::error_code error;
  fs::create_directories(data, error);
  const std::vector<uint8_t> inData = Pattern(500);
  WriteFile(data / "mute128.mp2", inData);

  Probe probe = folder.Run(128);
  EXPECT_EQ(probe.result, 1);
  EXPECT_EQ(probe.frame, std::vector<uint8_t>(inData.begin(), inData.begin() + 418));

  std::vector<uint8_t> inHost(418, 0x33);
  WriteFile(folder.folder() / "mute128.mp2", inHost);
  probe = folder.Run(128);
  EXPECT_EQ(probe.frame, inHost) << "the host directory's file first";

  fs::remove(folder.folder() / "mute128.mp2", error);
  WriteFile(data / "mute128.mp2", Pattern(417));
  probe = folder.Run(128);
  EXPECT_EQ(probe.result, 0) << "a data file too short";
  EXPECT_EQ(probe.frame, GeneratedFile(128));
  fs::remove_all(data, error);
}

TEST(MuteFrameFileTest, AHostDirectoryTooLongForThePathLoadsNothing) {
  // The directory fits MAX_PATH (260) with the host's name "p"; with
  // "/mute064.mp2" the path needs 260 characters and a terminator at
  // directory length 248, and just fits at 247. A file sits at the full
  // path (Linux takes longer paths) and one at the path cut to 259
  // characters, so that neither a cut path nor an overflow can load.
  const size_t base = ProbeFolder::BaseLength();
  if (base + 60 > 247)
    GTEST_SKIP() << "the temporary directory's path is too long for this test";
  struct LengthCase {
    size_t directoryLength;
    int loadedBytes;
  };
  for (LengthCase c : {LengthCase{247, 209}, LengthCase{248, 0}, LengthCase{252, 0}}) {
    ProbeFolder folder(c.directoryLength, "p");
    ASSERT_TRUE(folder.ok());
    const std::string directory = folder.folder().string();
    ASSERT_EQ(directory.size(), c.directoryLength);
    const std::string full = directory + "/mute064.mp2";
    WriteFile(full, Pattern(300));
    if (full.size() > 259)
      WriteFile(full.substr(0, 259), Pattern(300));

    const Probe probe = folder.Run(64);
    EXPECT_EQ(probe.result, c.loadedBytes ? 1 : 0) << c.directoryLength;
    EXPECT_EQ(probe.bytes, 209) << c.directoryLength;
    const std::vector<uint8_t> file = Pattern(300);
    EXPECT_EQ(probe.frame, c.loadedBytes ? std::vector<uint8_t>(file.begin(), file.begin() + 209)
                                         : GeneratedFile(64))
        << c.directoryLength;
  }
}

} // namespace
