/*
 * fault_injector.cpp - the countdown behind PlatFaultShouldFail for tests.
 *
 * Per point: the calls seen since FaultReset, and the arming (the call
 * count at which it was armed, n, and whether failures go on after the
 * nth call). The file points are kept after the platform's, in the same
 * table. One mutex guards it all; the platform's services call in from any
 * thread.
 */
#include "support/fault_injector.h"

#include <cstring>
#include <mutex>

namespace {

struct PointState {
  int calls = 0;       // calls since FaultReset
  int armedAt = 0;     // calls when armed
  int failAt = 0;      // n; 0 when not armed
  bool thenOn = false; // fail every call from the nth on
};

constexpr int kPoints = static_cast<int>(PLAT_FAULT_COUNT) + static_cast<int>(FILE_FAULT_COUNT);

struct Injector {
  std::mutex lock;
  PointState points[kPoints];
};

Injector &TheInjector() {
  static Injector *injector = new Injector; // never destroyed: threads may outlive main
  return *injector;
}

bool ValidPoint(PlatFaultPoint point) {
  return point >= 0 && point < PLAT_FAULT_COUNT;
}

bool ValidPoint(FileFaultPoint point) {
  return point >= 0 && point < FILE_FAULT_COUNT;
}

int Slot(PlatFaultPoint point) {
  return static_cast<int>(point);
}

int Slot(FileFaultPoint point) {
  return static_cast<int>(PLAT_FAULT_COUNT) + static_cast<int>(point);
}

void Arm(int slot, int n, bool fromThenOn) {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  PointState &p = in.points[slot];
  p.armedAt = p.calls;
  p.failAt = n > 0 ? n : 0;
  p.thenOn = fromThenOn;
}

int Calls(int slot) {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  return in.points[slot].calls;
}

bool ShouldFail(int slot) {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  PointState &p = in.points[slot];
  int sinceArmed = ++p.calls - p.armedAt;
  if (p.failAt == 0)
    return false;
  return p.thenOn ? sinceArmed >= p.failAt : sinceArmed == p.failAt;
}

enum class FileKind { kOther, kDump, kLog, kMute };

FileKind KindOf(const char *name) {
  if (!name)
    return FileKind::kOther;
  if (std::strcmp(name, "AudioErr.txt") == 0)
    return FileKind::kLog;
  if (std::strncmp(name, "mute", 4) == 0 && std::strstr(name, ".mp2"))
    return FileKind::kMute;
  if (std::strstr(name, kFaultDumpMark))
    return FileKind::kDump;
  return FileKind::kOther;
}

struct FilePointRow {
  PlatFaultPoint point;
  FileKind kind;
  FileFaultPoint filePoint;
};

constexpr FilePointRow kFilePoints[] = {
    {PLAT_FAULT_FILE_OPEN, FileKind::kDump, FILE_FAULT_OPEN_DUMP},
    {PLAT_FAULT_FILE_OPEN, FileKind::kLog, FILE_FAULT_OPEN_LOG},
    {PLAT_FAULT_FILE_OPEN, FileKind::kMute, FILE_FAULT_OPEN_MUTE},
    {PLAT_FAULT_FILE_WRITE, FileKind::kDump, FILE_FAULT_WRITE_DUMP},
    {PLAT_FAULT_FILE_FULL, FileKind::kDump, FILE_FAULT_FULL_DUMP},
    {PLAT_FAULT_FILE_FLUSH, FileKind::kDump, FILE_FAULT_FLUSH_DUMP},
    {PLAT_FAULT_FILE_CLOSE, FileKind::kDump, FILE_FAULT_CLOSE_DUMP},
    {PLAT_FAULT_FILE_WRITE, FileKind::kLog, FILE_FAULT_WRITE_LOG},
    {PLAT_FAULT_FILE_READ, FileKind::kMute, FILE_FAULT_READ_MUTE},
};

} // namespace

void FaultFailNth(PlatFaultPoint point, int n, bool fromThenOn) {
  if (ValidPoint(point))
    Arm(Slot(point), n, fromThenOn);
}

void FaultFailNth(FileFaultPoint point, int n, bool fromThenOn) {
  if (ValidPoint(point))
    Arm(Slot(point), n, fromThenOn);
}

void FaultReset() {
  Injector &in = TheInjector();
  std::lock_guard<std::mutex> lock(in.lock);
  for (PointState &p : in.points)
    p = PointState{};
}

int FaultCalls(PlatFaultPoint point) {
  return ValidPoint(point) ? Calls(Slot(point)) : 0;
}

int FaultCalls(FileFaultPoint point) {
  return ValidPoint(point) ? Calls(Slot(point)) : 0;
}

bool FileFaultShouldFail(FileFaultPoint point) {
  return ValidPoint(point) && ShouldFail(Slot(point));
}

extern "C" bool PlatFaultShouldFail(PlatFaultPoint point) {
  return ValidPoint(point) && ShouldFail(Slot(point));
}

extern "C" bool PlatFaultFileShouldFail(PlatFaultPoint point, const char *name) {
  bool fail = PlatFaultShouldFail(point);
  const FileKind kind = KindOf(name);
  for (const FilePointRow &row : kFilePoints)
    if (row.point == point && row.kind == kind)
      fail = FileFaultShouldFail(row.filePoint) || fail;
  return fail;
}
