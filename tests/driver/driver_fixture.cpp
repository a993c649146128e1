/*
 * driver_fixture.cpp - the driver tests' fixture (driver_fixture.h).
 */
#include "driver_fixture.h"

#include "driver_seams.h"
#include "fakes/fake_calls.h"
#include "quindel.h"
#include "support/fault_injector.h"

void DriverTest::SetUp() {
  FaultReset();
  fakes::Reset();
  seams::SetChunkHook(nullptr);
  seams::SetLogOpen(false);
  gSettings = AudioSettings{};
  gSettings.FromSoundCard = 0;
  gSettings.AudioBufferCount = 4;
  gState._hDevice = kDevice;
  // The global state borrows the address of a fixture member, so TearDown has to clear it before
  // the fixture is destroyed.
  gState._pChannel = &channel_;
  gState.ResetCapture(); // a capture's start values, as StartCapture leaves them
  gState._hStopEvent = PlatCreateEvent();
  ASSERT_NE(gState._hStopEvent, nullptr);
}

void DriverTest::TearDown() {
  FaultReset();
  // Raised to the maximum so that a test that lowered the count after set-up leaves no entry out
  // of the free.
  gSettings.AudioBufferCount = kMaxCaptureBuffers;
  QUINDEL_FreeBuffers();
  // Done after the free, since clearing Overlapped drops the event handle. Later tests rely on
  // unused entries having a null event.
  for (CaptureBuffer &entry : gState._aCaptureBuffer) {
    entry.dwSize = 0;
    entry.Overlapped = DriverOverlapped{};
  }
  PlatCloseHandle(gState._hStopEvent);
  gState._hStopEvent = nullptr;
  gState._pChannel = nullptr;
  fakes::Reset();
}

void DriverTest::SetUpBuffers(uint32_t count, uint32_t size) {
  gSettings.AudioBufferCount = count;
  gSettings.AudioBufferSize = size;
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(QUINDEL_AllocateBuffers(), ERR_NONE);
  fakes::Reset(); // the tests watch what comes after the set-up
}

bool DriverTest::IsSignalled(PlatHandle event) {
  return PlatWaitForSingleObject(event, 0) == PLAT_WAIT_OBJECT_0;
}

std::vector<int64_t> DriverTest::ArgOf(const std::string &op, size_t arg) {
  std::vector<int64_t> out;
  // A call with too few arguments yields -1, keeping results aligned with calls.
  for (const fakes::Call &c : fakes::CallsOf(op))
    out.push_back(arg < c.args.size() ? c.args[arg] : -1);
  return out;
}
