/*
 * fault_table_test.cpp - every outside failure, one at a time, in a whole
 * capture: the failure points of Open and of the monitor set-up (global
 * memory and its lock, events, the worker thread), the settings (the key's
 * open and each query), the wave input's calls of the start and of the
 * stop, the capture-card driver's add, result and status calls, the
 * encoder's open, the multiplexer's calls and the files' opens and writes.
 *
 * Each row arms one failure (the Nth call of a point, once or from then on)
 * and runs a capture as a host does. It then checks what the host sees
 * (Open's and StartCapture's results, the status variable, the host's event
 * set when a capture had started), that nothing is left over (memory
 * blocks, events, threads, registry keys, wave devices, file descriptors,
 * open encoder or playback library), that no call took longer than its
 * bound, and that a clean capture runs afterwards in the same process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "fakes/fake_calls.h"
#include "faults/fault_harness.h"
#include "state/capture_state.h"
#include "support/fault_injector.h"

namespace faults {
namespace {

constexpr int32_t kUntouched = -1; // the status before Open: nothing wrote it

struct Expect {
  int32_t open = ERR_NONE;
  int32_t start = ERR_NONE;
  int32_t addBuffers = ERR_NONE; // driver mode
  int32_t status = ERR_NONE;     // after the capture's end
  bool data = true;              // captured audio reached the encoder
  std::function<void(const Outcome &)> also;
};

struct Row {
  std::string name;
  Scenario scenario;
  std::function<void()> arm;
  Expect expect;
};

void PrintTo(const Row &row, std::ostream *os) {
  *os << row.name;
}

Scenario SoundCard() {
  return Scenario{};
}

Scenario Driver() {
  Scenario s;
  s.source = Source::Driver;
  return s;
}

Scenario Monitored(Scenario s) {
  s.monitor = true;
  return s;
}

Scenario NoData(Scenario s) {
  s.expectData = false;
  return s;
}

std::function<void()> Fail(PlatFaultPoint point, int n, bool fromThenOn = false) {
  return [=] { FaultFailNth(point, n, fromThenOn); };
}

std::function<void()> Fail(FileFaultPoint point, int n, bool fromThenOn = false) {
  return [=] { FaultFailNth(point, n, fromThenOn); };
}

/* The nth call of a fake outside operation returns result; the others
 * return okResult (the fake's default when not given). */
std::function<void()> Refuse(const char *op, int n, int64_t result, int64_t okResult = 0) {
  return [=] {
    std::vector<int64_t> script(static_cast<size_t>(n - 1), okResult);
    script.push_back(result);
    fakes::Script(op, script);
  };
}

Expect OpenFails() {
  Expect e;
  e.open = ERR_NO_MEMORY;
  e.status = kUntouched;
  e.data = false;
  return e;
}

Expect StartFails59() {
  Expect e;
  e.start = ERR_SOUNDCARD_START;
  e.data = false;
  return e;
}

Expect Ignored(bool data = true) {
  Expect e;
  e.data = data;
  return e;
}

Expect StatusIs(int32_t status) {
  Expect e;
  e.status = status;
  return e;
}

std::string N(const char *what, int n, bool thenOn = false) {
  return std::string(what) + "_" + std::to_string(n) + (thenOn ? "_on" : "");
}

/* ---- the rows ---- */

void OpenRows(std::vector<Row> &rows) {
  // Sound-card mode: the data block, the header block, the accumulation
  // block; then the two events and the worker.
  for (int n = 1; n <= 3; ++n) {
    rows.push_back(
        {N("SoundCardOpenAlloc", n), SoundCard(), Fail(PLAT_FAULT_GLOBAL_ALLOC, n), OpenFails()});
    rows.push_back(
        {N("SoundCardOpenLock", n), SoundCard(), Fail(PLAT_FAULT_GLOBAL_LOCK, n), OpenFails()});
  }
  rows.push_back({"SoundCardOpenAllocFromThenOn", SoundCard(),
                  Fail(PLAT_FAULT_GLOBAL_ALLOC, 1, true), OpenFails()});
  for (int n = 1; n <= 2; ++n)
    rows.push_back(
        {N("SoundCardOpenEvent", n), SoundCard(), Fail(PLAT_FAULT_CREATE_EVENT, n), OpenFails()});
  rows.push_back(
      {"SoundCardOpenThread", SoundCard(), Fail(PLAT_FAULT_CREATE_THREAD, 1), OpenFails()});
  // Driver mode: for each of the 20 buffers its block, lock and event, then
  // the accumulation block, the two events and the worker.
  for (int n = 1; n <= 21; ++n) {
    rows.push_back(
        {N("DriverOpenAlloc", n), Driver(), Fail(PLAT_FAULT_GLOBAL_ALLOC, n), OpenFails()});
    rows.push_back(
        {N("DriverOpenLock", n), Driver(), Fail(PLAT_FAULT_GLOBAL_LOCK, n), OpenFails()});
  }
  for (int n = 1; n <= 22; ++n)
    rows.push_back(
        {N("DriverOpenEvent", n), Driver(), Fail(PLAT_FAULT_CREATE_EVENT, n), OpenFails()});
  rows.push_back({"DriverOpenThread", Driver(), Fail(PLAT_FAULT_CREATE_THREAD, 1), OpenFails()});
  // With the monitor on, its 500 blocks come first (every one of them is
  // swept in MonitorSetUpSweep); the capture blocks follow them.
  Expect monitorLess = Ignored();
  monitorLess.also = [](const Outcome &) {
    EXPECT_EQ(fakes::CountOf("PLAYPCM_Init"), 0u) << "a monitor without its store stays released";
    EXPECT_EQ(fakes::CountOf("PLAYPCM_AddBuffer"), 0u);
  };
  for (int n : {1, 250, 500}) {
    rows.push_back({N("MonitorBlockAlloc", n), Monitored(SoundCard()),
                    Fail(PLAT_FAULT_GLOBAL_ALLOC, n), monitorLess});
    rows.push_back({N("MonitorBlockLock", n), Monitored(SoundCard()),
                    Fail(PLAT_FAULT_GLOBAL_LOCK, n), monitorLess});
  }
  rows.push_back({"MonitorBlockAllocFromThenOn", Monitored(SoundCard()),
                  Fail(PLAT_FAULT_GLOBAL_ALLOC, 1, true), OpenFails()});
  Expect openFailsMonitorStays = OpenFails();
  openFailsMonitorStays.also = [](const Outcome &) {
    EXPECT_EQ(fakes::CountOf("PLAYPCM_Init"), 1u) << "the monitor stays set up until Close";
    EXPECT_EQ(fakes::CountOf("PLAYPCM_Close"), 1u) << "Close released it";
  };
  for (int n = 501; n <= 503; ++n)
    rows.push_back({N("MonitoredOpenAlloc", n), Monitored(SoundCard()),
                    Fail(PLAT_FAULT_GLOBAL_ALLOC, n), openFailsMonitorStays});
}

void WaveInRows(std::vector<Row> &rows) {
  rows.push_back({"WaveInOpen", SoundCard(), Fail(PLAT_FAULT_WAVEIN_OPEN, 1), StartFails59()});
  for (int n = 1; n <= 20; ++n) {
    rows.push_back(
        {N("WaveInPrepare", n), SoundCard(), Fail(PLAT_FAULT_WAVEIN_PREPARE, n), StartFails59()});
    rows.push_back(
        {N("WaveInAddAtStart", n), SoundCard(), Fail(PLAT_FAULT_WAVEIN_ADD, n), StartFails59()});
  }
  // The results of waveInStart, of the re-queue and of the stop's calls are
  // not acted on. A device that never started delivers nothing; the stop
  // still ends within its bounds.
  rows.push_back(
      {"WaveInStart", NoData(SoundCard()), Fail(PLAT_FAULT_WAVEIN_START, 1), Ignored(false)});
  for (int n : {21, 22, 40})
    rows.push_back({N("WaveInRequeue", n), SoundCard(), Fail(PLAT_FAULT_WAVEIN_ADD, n), Ignored()});
  rows.push_back(
      {"WaveInRequeueFromThenOn", SoundCard(), Fail(PLAT_FAULT_WAVEIN_ADD, 21, true), Ignored()});
  rows.push_back({"WaveInStop", SoundCard(), Fail(PLAT_FAULT_WAVEIN_STOP, 1), Ignored()});
  // A reset that fails keeps the headers queued: the stop waits its bound
  // for them, the close is refused and tried again after another reset. (A
  // device whose reset fails for ever cannot be closed at all; no row.)
  rows.push_back({"WaveInReset", SoundCard(), Fail(PLAT_FAULT_WAVEIN_RESET, 1), Ignored()});
  rows.push_back({"WaveInClose", SoundCard(), Fail(PLAT_FAULT_WAVEIN_CLOSE, 1), Ignored()});
  rows.push_back({"WaveInStopResetAndCloseAtOnce", SoundCard(),
                  [] {
                    FaultFailNth(PLAT_FAULT_WAVEIN_STOP, 1);
                    FaultFailNth(PLAT_FAULT_WAVEIN_RESET, 1);
                    FaultFailNth(PLAT_FAULT_WAVEIN_CLOSE, 1);
                  },
                  Ignored()});
}

void DriverRows(std::vector<Row> &rows) {
  // QBT_AddBuffer answers 1 when it takes a buffer; the host's hand-over
  // stops at the first refusal (23) and the capture waits for a buffer
  // that never comes until the host stops it.
  for (int n : {1, 2, 10, 20}) {
    Scenario s = Driver();
    s.expectData = n > 1;
    s.frames = 1;
    Expect e = Ignored(n > 1);
    e.addBuffers = ERR_REQUEUE;
    rows.push_back({N("DriverAddBuffer", n), s, Refuse("QBT_AddBuffer", n, 0, 1), e});
  }
  // A refused hand-back leaves that buffer idle: the loop waits there.
  rows.push_back({"DriverReAddBuffer_21", Driver(), Refuse("QBT_AddBuffer", 21, 0, 1), Ignored()});
  // A failed buffer (19) stays idle; 31 is the driver's last buffer.
  rows.push_back({"DriverResult_1", Driver(), Refuse("QBT_GetOverlappedResult", 1, 5), Ignored()});
  rows.push_back({"DriverResult_5", Driver(), Refuse("QBT_GetOverlappedResult", 5, 5), Ignored()});
  rows.push_back(
      {"DriverResultLastBuffer_1", Driver(), Refuse("QBT_GetOverlappedResult", 1, 31), Ignored()});
  rows.push_back({"DriverResultFromThenOn", NoData(Driver()),
                  [] { fakes::SetDefault("QBT_GetOverlappedResult", 5); }, Ignored(false)});
  Expect lostZero = Ignored();
  lostZero.also = [](const Outcome &o) { EXPECT_EQ(o.lostData, 0u) << "a failed query gives 0"; };
  rows.push_back({"DriverCaptureStatus", Driver(), Refuse("QBT_GetCaptureStatus", 1, 5), lostZero});
  rows.push_back({"DriverStopCapture", Driver(), Refuse("QBT_StopCapture", 1, 5), Ignored()});
  rows.push_back({"ChipControlInitDac", Driver(), Refuse("CHIPCTL_InitAudioDAC", 1, 5), Ignored()});
}

void EncoderAndMuxRows(std::vector<Row> &rows) {
  // An encoder that cannot open fails the start (64): nothing is recorded,
  // the device is not opened and the encoder is closed again. The other
  // results of the encoder are not read. The start fails before any file
  // of the capture is created and before the status is written, as an
  // uncreatable dump file does.
  Expect noEncoder = StartFails59();
  noEncoder.start = ERR_ENCODER_OPEN;
  noEncoder.status = kUntouched;
  rows.push_back({"SoundCardEncoderOpen", SoundCard(), Refuse("ENCODER_Open", 1, -1), noEncoder});
  rows.push_back({"SoundCardEncoderInit", SoundCard(), Refuse("ENCODER_Init", 1, -1), Ignored()});
  rows.push_back({"DriverEncoderOpen", Driver(), Refuse("ENCODER_Open", 1, -1), noEncoder});
  // A refused frame: status 61 and an error stop (19 at the end of a
  // driver-mode wait loop); the host's event is set all the same.
  for (int n : {1, 2, 5}) {
    rows.push_back(
        {N("SoundCardMuxRefuses", n), SoundCard(), Refuse("MxAddBuffer", n, 3), StatusIs(ERR_MUX)});
    rows.push_back({N("DriverMuxRefuses", n), Driver(), Refuse("MxAddBuffer", n, 11),
                    StatusIs(ERR_CAPTURE_FAILED)});
  }
  rows.push_back({"SoundCardMuxRefusesFromThenOn", SoundCard(),
                  [] { fakes::SetDefault("MxAddBuffer", 8); }, StatusIs(ERR_MUX)});
  // The start-up run: the encoded zero frame (call 1), then 48 silent
  // frames of 418 bytes (calls 2 to 49), all inside StartCapture.
  Scenario delayed = SoundCard();
  delayed.startDelayMs = 1280;
  for (int n : {1, 2, 10, 49}) {
    Expect e = StatusIs(ERR_MUX);
    e.also = [n](const Outcome &o) {
      ASSERT_GE(o.muxCalls, static_cast<size_t>(n));
      if (n == 1) {
        EXPECT_NE(o.muxBytes.size() > 1 ? o.muxBytes[1] : 0, 418)
            << "no silent frame follows a refused zero frame";
      }
    };
    // The error stop comes inside StartCapture: no captured audio follows.
    rows.push_back(
        {N("StartUpSilentMuxRefuses", n), NoData(delayed), Refuse("MxAddBuffer", n, 4), e});
  }
  // The lost-time run: a refusal only ends that run; the encoded frame
  // still goes out and the capture goes on.
  Scenario late = SoundCard();
  late.lostTime = true;
  Expect goesOn = Ignored();
  goesOn.also = [](const Outcome &o) { EXPECT_GE(o.muxCalls, 2u); };
  rows.push_back({"LostTimeSilentMuxRefuses_1", late, Refuse("MxAddBuffer", 1, 2), goesOn});
}

void SettingsRows(std::vector<Row> &rows) {
  // The key that cannot be opened leaves every setting at its value: the
  // defaults, so a sound-card capture with the monitor on.
  rows.push_back({"SettingsKeyOpen", Driver(), Fail(PLAT_FAULT_REG_OPEN, 1), Ignored()});
  // Each query is swept in SettingsQuerySweep.
}

void FileRows(std::vector<Row> &rows) {
  Scenario logged = SoundCard();
  logged.log = true;
  Expect dump17 = OpenFails();
  dump17.open = ERR_NONE;
  dump17.start = ERR_DUMP_OPEN;
  dump17.also = [](const Outcome &o) {
    EXPECT_FALSE(o.logExists) << "no log is opened before the dump file";
    EXPECT_EQ(o.dumpBytes, -1);
  };
  rows.push_back({"DumpOpen", logged, Fail(FILE_FAULT_OPEN_DUMP, 1), dump17});
  Scenario loggedDriver = Driver();
  loggedDriver.log = true;
  rows.push_back({"DriverDumpOpen", loggedDriver, Fail(FILE_FAULT_OPEN_DUMP, 1), dump17});

  Expect noLog = Ignored();
  noLog.also = [](const Outcome &o) { EXPECT_FALSE(o.logExists); };
  rows.push_back({"LogOpen", logged, Fail(FILE_FAULT_OPEN_LOG, 1), noLog});
  rows.push_back({"DriverLogOpen", loggedDriver, Fail(FILE_FAULT_OPEN_LOG, 1), noLog});
  rows.push_back({"LogWriteFromThenOn", logged, Fail(FILE_FAULT_WRITE_LOG, 1, true), Ignored()});

  // A dump write that fails ends the dump file's writing: it keeps the
  // frames before the failure; the capture goes on and ends with 18, also
  // in driver mode, and the log says so once.
  for (int n : {1, 3}) {
    Expect dump18 = StatusIs(ERR_DUMP_WRITE);
    dump18.also = [n](const Outcome &o) {
      EXPECT_EQ(o.dumpBytes, static_cast<long>(n - 1) * 418) << "the frames before the failure";
      EXPECT_GT(o.encoded, static_cast<size_t>(n)) << "the capture went on";
      EXPECT_GE(o.muxCalls, o.encoded) << "every frame reached the multiplexer";
      EXPECT_EQ(FaultCalls(FILE_FAULT_WRITE_DUMP), n) << "no write after the failed one";
    };
    rows.push_back({N("DumpWrite", n), logged, Fail(FILE_FAULT_WRITE_DUMP, n), dump18});
    rows.push_back({N("DriverDumpWrite", n), loggedDriver, Fail(FILE_FAULT_WRITE_DUMP, n), dump18});
  }
  // A disk that fills up in the middle of a frame: the file ends on the
  // last whole frame before it, never on part of one.
  for (int n : {1, 4}) {
    Expect wholeFrames = StatusIs(ERR_DUMP_WRITE);
    wholeFrames.also = [n](const Outcome &o) {
      EXPECT_EQ(o.dumpBytes, static_cast<long>(n - 1) * 418) << "whole frames only";
      EXPECT_EQ(FaultCalls(FILE_FAULT_FULL_DUMP), n) << "no write after the failed one";
    };
    rows.push_back({N("DumpDiskFull", n), logged, Fail(FILE_FAULT_FULL_DUMP, n), wholeFrames});
    rows.push_back(
        {N("DriverDumpDiskFull", n), loggedDriver, Fail(FILE_FAULT_FULL_DUMP, n), wholeFrames});
  }
  // Every write succeeds, but the last hand-over to the device (the flush
  // at the source's stop, or the close) fails: the frames may not be on the
  // disk, and the host is told so.
  Expect lateLoss = StatusIs(ERR_DUMP_WRITE);
  lateLoss.also = [](const Outcome &o) {
    EXPECT_EQ(o.dumpBytes, static_cast<long>(o.encoded) * 418) << "every write went through";
  };
  rows.push_back({"DumpFlush", logged, Fail(FILE_FAULT_FLUSH_DUMP, 1), lateLoss});
  rows.push_back({"DriverDumpFlush", loggedDriver, Fail(FILE_FAULT_FLUSH_DUMP, 1), lateLoss});
  rows.push_back({"DumpClose", logged, Fail(FILE_FAULT_CLOSE_DUMP, 1), lateLoss});
  rows.push_back({"DriverDumpClose", loggedDriver, Fail(FILE_FAULT_CLOSE_DUMP, 1), lateLoss});
  Expect emptyDump = StatusIs(ERR_DUMP_WRITE);
  emptyDump.also = [](const Outcome &o) { EXPECT_EQ(o.dumpBytes, 0); };
  rows.push_back(
      {"DumpWriteFromThenOn", SoundCard(), Fail(FILE_FAULT_WRITE_DUMP, 1, true), emptyDump});
  // The multiplexer's refusal takes precedence over the dump file's.
  rows.push_back({"DumpWriteAndMuxRefuses", SoundCard(),
                  [] {
                    FaultFailNth(FILE_FAULT_WRITE_DUMP, 1);
                    Refuse("MxAddBuffer", 3, 3)();
                  },
                  StatusIs(ERR_MUX)});
  rows.push_back({"DriverDumpWriteAndMuxRefuses", Driver(),
                  [] {
                    FaultFailNth(FILE_FAULT_WRITE_DUMP, 1);
                    Refuse("MxAddBuffer", 3, 11)();
                  },
                  StatusIs(ERR_CAPTURE_FAILED)});

  // Without the silent-frame file the built-in frame stands in: the
  // start-up run makes its 48 calls with 418 bytes each, none empty.
  Scenario delayed = SoundCard();
  delayed.startDelayMs = 1280;
  Expect builtInFrame = Ignored();
  builtInFrame.also = [](const Outcome &o) {
    ASSERT_GE(o.muxBytes.size(), 49u);
    for (size_t i = 1; i <= 48; ++i)
      EXPECT_EQ(o.muxBytes[i], 418) << "silent frame " << i;
    EXPECT_EQ(std::count(o.muxBytes.begin(), o.muxBytes.end(), 0), 0);
  };
  rows.push_back({"MuteFileOpen", delayed, Fail(FILE_FAULT_OPEN_MUTE, 1), builtInFrame});
  rows.push_back({"MuteFileRead", delayed, Fail(FILE_FAULT_READ_MUTE, 1), builtInFrame});
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  OpenRows(rows);
  WaveInRows(rows);
  DriverRows(rows);
  EncoderAndMuxRows(rows);
  SettingsRows(rows);
  FileRows(rows);
  return rows;
}

/* ---- the table ---- */

class FaultTable : public FaultTest, public ::testing::WithParamInterface<Row> {};

TEST_P(FaultTable, TheHostSeesTheDocumentedOutcomeAndNothingIsLeft) {
  const Row &row = GetParam();
  const Outcome o = Run(row.scenario, row.arm);
  EXPECT_EQ(o.open, row.expect.open);
  if (o.open == ERR_NONE) {
    EXPECT_EQ(o.start, row.expect.start);
    if (o.start == ERR_NONE) {
      EXPECT_TRUE(o.hostEventSet) << "the host's event is set when a capture had started";
      if (row.scenario.source == Source::Driver && gSettings.FromSoundCard == 0) {
        EXPECT_EQ(o.addBuffers, row.expect.addBuffers);
      }
    }
  }
  EXPECT_EQ(o.status, row.expect.status);
  if (row.expect.data) {
    EXPECT_GE(o.encoded, 1u) << "captured audio was encoded";
  } else if (o.start == ERR_NONE && row.scenario.startDelayMs == 0) {
    EXPECT_EQ(o.encoded, 0u);
  }
  if (row.expect.also)
    row.expect.also(o);
  EXPECT_EQ(Leaks(), "");
  ExpectUsableAgain(row.scenario.source);
}

INSTANTIATE_TEST_SUITE_P(Points, FaultTable, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

/* ---- sweeps: many calls of one point, checked alike ---- */

/* Every allocation and every lock of the monitor's 500 blocks, a hundred
 * calls per test: Open still succeeds, the monitor stays released (no
 * playback library, no block kept), Close returns and nothing is left. */
struct SweepRange {
  PlatFaultPoint point;
  int first, last;
};

class MonitorSetUpSweep : public FaultTest, public ::testing::WithParamInterface<SweepRange> {};

TEST_P(MonitorSetUpSweep, EachFailureLeavesTheMonitorReleasedAndNothingBehind) {
  const SweepRange range = GetParam();
  WriteSettings(SettingsFor(Monitored(SoundCard())));
  int32_t status = -1;
  uint32_t threadId = 0, channel = 0;
  OpenParams open{};
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  for (int n = range.first; n <= range.last; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    fakes::Reset();
    FaultReset();
    FaultFailNth(range.point, n);
    ASSERT_EQ(QUINDEL_Open(&open), ERR_NONE);
    EXPECT_EQ(fakes::CountOf("PLAYPCM_Init"), 0u);
    EXPECT_EQ(QUINDEL_StartPlayBack(), 0) << "releasing a released monitor";
    ASSERT_EQ(QUINDEL_Close(), ERR_NONE);
    ASSERT_EQ(Leaks(), "");
  }
}

std::vector<SweepRange> SweepRanges() {
  std::vector<SweepRange> ranges;
  for (PlatFaultPoint point : {PLAT_FAULT_GLOBAL_ALLOC, PLAT_FAULT_GLOBAL_LOCK})
    for (int first = 1; first <= 500; first += 100)
      ranges.push_back({point, first, first + 99});
  return ranges;
}

INSTANTIATE_TEST_SUITE_P(Blocks, MonitorSetUpSweep, ::testing::ValuesIn(SweepRanges()),
                         [](const ::testing::TestParamInfo<SweepRange> &info) {
                           return std::string(info.param.point == PLAT_FAULT_GLOBAL_ALLOC
                                                  ? "Alloc"
                                                  : "Lock") +
                                  "_" + std::to_string(info.param.first) + "_" +
                                  std::to_string(info.param.last);
                         });

/* Each settings query in turn: the setting whose query fails keeps its
 * present value (here the default), every other one is read, and the
 * capture runs in the mode that results. */
TEST_F(FaultTest, SettingsQuerySweep) {
  struct Value {
    const char *name;
    uint32_t file;     // in the settings file
    uint32_t fallback; // the load-time default
    uint32_t AudioSettings::*field;
  };
  const Value values[] = {
      {"AudioBufferCount", 16, 20, &AudioSettings::AudioBufferCount},
      {"AudioBufferSize", 8192, 9216, &AudioSettings::AudioBufferSize},
      {"DumpAudioData", 2, 0, &AudioSettings::DumpAudioData},
      {"FromSoundCard", 0, 1, &AudioSettings::FromSoundCard},
      {"MinAudioSpeed", 3, 0, nullptr},
      {"SoundSleep", 4, 10, &AudioSettings::SoundSleep},
      {"AdjustAudio", 0, 1, &AudioSettings::AdjustAudio},
      {"PlayPCM", 0, 1, &AudioSettings::PlayPCM},
      {"PlayPCMMethod", 1, 0, &AudioSettings::PlayPCMMethod},
  };
  std::vector<std::string> lines;
  for (const Value &v : values)
    lines.push_back(Dword(v.name, v.file));
  for (int failing = 0; failing <= 9; ++failing) {
    SCOPED_TRACE(failing < 9 ? values[failing].name : "all of them");
    fakes::Reset();
    FaultReset();
    gSettings = AudioSettings{};
    WriteSettings(lines);
    const Source mode = failing == 3 ? Source::SoundCard : Source::Driver;
    Scenario s;
    s.source = mode;
    const Outcome o = Run(
        s,
        [failing] {
          if (failing < 9)
            FaultFailNth(PLAT_FAULT_REG_QUERY, failing + 1);
          else
            FaultFailNth(PLAT_FAULT_REG_QUERY, 1, true);
        },
        true);
    for (int i = 0; i < 9; ++i) {
      const Value &v = values[i];
      const bool failed = failing == 9 || failing == i;
      const uint32_t want = failed ? v.fallback : v.file;
      const uint32_t got =
          v.field ? gSettings.*v.field : static_cast<uint32_t>(gSettings.MinAudioSpeed);
      EXPECT_EQ(got, want) << v.name;
    }
    EXPECT_EQ(o.open, ERR_NONE);
    EXPECT_EQ(o.start, ERR_NONE);
    EXPECT_TRUE(o.hostEventSet);
    EXPECT_EQ(o.status, ERR_NONE);
    EXPECT_GE(o.encoded, 1u);
    EXPECT_EQ(Leaks(), "");
  }
  ExpectUsableAgain(Source::SoundCard);
}

/* The host closes its event while the capture runs: the worker's set of
 * the closed handle is refused by the platform, and nothing is left. */
TEST_F(FaultTest, AHostEventClosedEarly) {
  for (Source source : {Source::SoundCard, Source::Driver}) {
    Scenario s;
    s.source = source;
    WriteSettings(SettingsFor(s));
    fakes::Reset();
    fakes::SetDefault("QBT_Bytes", 9216);
    int32_t status = -1;
    uint32_t threadId = 0, channel = 0;
    OpenParams open{};
    open.pStatus = &status;
    open.pThreadId = &threadId;
    open.pChannel = &channel;
    ASSERT_EQ(QUINDEL_Open(&open), ERR_NONE);
    StartParams start{};
    start.bRecord = 1;
    start.iBitRate = 128;
    ASSERT_EQ(QUINDEL_StartCapture(&start), ERR_NONE);
    PlatHandle event = PlatCreateEvent();
    QUINDEL_StartWaitEvent(event);
    PlatSleep(300);
    PlatCloseHandle(event);
    EXPECT_EQ(QUINDEL_UserStopWaitEvent(), ERR_NONE);
    PlatSleep(300);
    EXPECT_EQ(QUINDEL_Close(), ERR_NONE);
    EXPECT_EQ(std::atomic_ref<int32_t>(status).load(), ERR_NONE);
    EXPECT_EQ(Leaks(), "");
  }
  ExpectUsableAgain(Source::SoundCard);
}

} // namespace
} // namespace faults
