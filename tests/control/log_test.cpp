/*
 * log_test.cpp - the diagnostic log "AudioErr.txt" in the host directory:
 * when a capture gets one, its truncation, its absence when the dump file
 * cannot be created or the host directory is too long.
 *
 * These tests create and remove the log in the directory of their own
 * executable, which lives in a folder of its own (see CMakeLists.txt), and
 * their ctest entries share one lock, so no other test meets the file.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/host_files.h"
#include "control/control_support.h"
#include "state/capture_state.h"
#include "support/case_name.h"
#include "support/fault_injector.h"

namespace ctl {
namespace {

namespace fs = std::filesystem;

fs::path Executable() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return fs::path(std::string(path, n > 0 ? static_cast<size_t>(n) : 0));
}

fs::path LogPath() {
  return Executable().parent_path() / QUINDEL_LOG_FILE_NAME;
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/* The log's text after its first line, which says what stands in for the
 * silent-frame file that this executable's folder lacks ("MuteFrame: 418
 * built-in", or the installed data folder's file); "no such line" when the
 * first line is not that one. */
std::string AfterTheMuteFrameLine(const std::string &text) {
  const std::string prefix = "MuteFrame: 418 ";
  const size_t end = text.find('\n');
  if (text.rfind(prefix, 0) != 0 || end == std::string::npos)
    return "no such line";
  return text.substr(end + 1);
}

class LogTest : public ControlTest {
protected:
  void SetUp() override {
    ControlTest::SetUp();
    fs::remove(LogPath());
  }
  void TearDown() override {
    LogClose();
    fs::remove(LogPath());
    ControlTest::TearDown();
  }
  /* Opens with the given DumpAudioData; the sound-card start fails, which
   * leaves the log of the start open until the next StartCapture. */
  void OpenWithDumpAudioData(uint32_t dumpAudioData) {
    Settings({Dword("DumpAudioData", dumpAudioData)});
    OpenOk(host_);
    FailSoundCardStart();
  }
  Host host_;
};

struct EnableCase {
  uint32_t dumpAudioData;
  int32_t bRecord;
  bool logged;
};

class LogEnableTest : public LogTest, public testing::WithParamInterface<EnableCase> {};

TEST_P(LogEnableTest, OnlyDumpAudioData1WithRecordFlag1OpensTheLog) {
  OpenWithDumpAudioData(GetParam().dumpAudioData);
  StartParams start = Recording(GetParam().bRecord);
  EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
  EXPECT_EQ(LogIsOpen(), GetParam().logged);
  LogPrintf("line %4ld|%2ld\n", 7L, 3L);
  LogClose();
  EXPECT_EQ(fs::exists(LogPath()), GetParam().logged);
  if (GetParam().logged) {
    EXPECT_EQ(AfterTheMuteFrameLine(ReadFile(LogPath())), "line    7| 3\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Rule, LogEnableTest,
                         testing::Values(EnableCase{1, 1, true}, EnableCase{1, 0, false},
                                         EnableCase{1, 2, false}, EnableCase{2, 1, false},
                                         EnableCase{0, 1, false}),
                         [](const testing::TestParamInfo<EnableCase> &info) {
                           return "DumpAudioData" + std::to_string(info.param.dumpAudioData) +
                                  "Record" + std::to_string(info.param.bRecord);
                         });

TEST_F(LogTest, EveryCaptureStartsAFreshLog) {
  OpenWithDumpAudioData(1);
  StartParams start = Recording(1);
  QUINDEL_StartCapture(&start);
  LogPrintf("first capture\n");
  QUINDEL_StartCapture(&start); // closes the first log, then truncates it
  LogPrintf("second\n");
  LogClose();
  EXPECT_EQ(AfterTheMuteFrameLine(ReadFile(LogPath())), "second\n");
}

TEST_F(LogTest, AnUncreatableDumpFileReturns17BeforeTheStatusOrTheLogChange) {
  OpenWithDumpAudioData(1);
  std::string earlier = "/tmp/quindel_ctl_" + std::to_string(static_cast<long>(getpid())) + ".mp2";
  StartParams first = Recording(1, earlier.c_str());
  EXPECT_EQ(QUINDEL_StartCapture(&first), ERR_SOUNDCARD_START);
  LogClose();
  fs::remove(LogPath());
  int waveOpens = FaultCalls(PLAT_FAULT_WAVEIN_OPEN);

  host_.status = 1234;
  StartParams bad = Recording(1, "/nonexistent-quindel-dir/dump.mp2");
  EXPECT_EQ(QUINDEL_StartCapture(&bad), ERR_DUMP_OPEN);
  EXPECT_EQ(host_.Status(), 1234);
  EXPECT_FALSE(LogIsOpen());
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_EQ(gState._hDumpFile.load(), nullptr);             // the earlier one is closed
  EXPECT_EQ(FaultCalls(PLAT_FAULT_WAVEIN_OPEN), waveOpens); // the source is untouched
  fs::remove(earlier);
}

/* A copy of this executable, run from a directory so deep that the log's
 * path does not fit MAX_PATH, must capture without a log and create no
 * file with a cut name anywhere. */
class LongHostDirectoryTest : public LogTest, public testing::WithParamInterface<size_t> {};

TEST_P(LongHostDirectoryTest, LeavesTheCaptureWithoutALog) {
  const size_t directoryLength = GetParam();
  fs::path root = Executable().parent_path() / ("deep" + std::to_string(directoryLength));
  fs::remove_all(root);
  std::string deep = root.string();
  ASSERT_GT(directoryLength, deep.size() + 1);
  while (directoryLength - deep.size() > 42)
    deep += "/" + std::string(40, 'd');
  deep += "/" + std::string(directoryLength - deep.size() - 1, 'e');
  fs::path directory = deep;
  ASSERT_EQ(directory.string().size(), directoryLength);
  fs::create_directories(directory);
  fs::path copy = directory / "t";
  std::error_code linkError;
  fs::create_hard_link(Executable(), copy, linkError);
  if (linkError)
    fs::copy_file(Executable(), copy);

  Settings({Dword("DumpAudioData", 1)});
  std::string command =
      "QUINDEL_CTL_LONG_DIR_CHILD=1 '" + copy.string() + "' '--gtest_filter=-*' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path(), copy) << "unexpected file " << entry.path();
    }
  fs::remove_all(root);
}

// 250: the directory fits MAX_PATH, the log's path does not; 300: not even
// the executable's path fits.
INSTANTIATE_TEST_SUITE_P(Lengths, LongHostDirectoryTest, testing::Values(250, 300),
                         PrintedCaseName());

/* The child of LongHostDirectoryTest: the copy of this executable that runs
 * from the deep directory (QUINDEL_CTL_LONG_DIR_CHILD set) does its check
 * as the test program starts and ends there, before any test, so that no
 * test that only this child could run stands in the test list. A failed
 * check fails the program. */
class LongHostDirectoryChild : public testing::Environment {
public:
  void SetUp() override {
    if (!std::getenv("QUINDEL_CTL_LONG_DIR_CHILD"))
      return;
    CapturesWithoutALog();
    std::exit(testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 1 : 0);
  }

private:
  static void CapturesWithoutALog() {
    char path[PLAT_MAX_PATH];
    EXPECT_FALSE(BuildHostFilePath(path, sizeof path, QUINDEL_LOG_FILE_NAME));
    EXPECT_STREQ(path, "");
    Host host;
    ASSERT_EQ(QUINDEL_Open(&host.params), ERR_NONE);
    EXPECT_EQ(gSettings.DumpAudioData, 1u);
    FaultFailNth(PLAT_FAULT_WAVEIN_OPEN, 1, true);
    StartParams start = Recording(1);
    EXPECT_EQ(QUINDEL_StartCapture(&start), ERR_SOUNDCARD_START);
    EXPECT_FALSE(LogIsOpen());
    EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
  }
};
testing::Environment *const gLongHostDirectoryChild =
    testing::AddGlobalTestEnvironment(new LongHostDirectoryChild);

} // namespace
} // namespace ctl
