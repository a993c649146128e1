/*
 * sim_host.cpp - the simulated platform's services that do not touch the
 * clock: global memory, the host executable's file name and an in-memory
 * registry that tests and tools fill through sim_control.h.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_world.h"

using namespace sim;

namespace {

// The handle given out is the pointer to this object, not to the data. The data is an allocation
// of its own, reached through PlatGlobalLock and freed together with the object.
struct MemoryBlock : Object {
  MemoryBlock() : Object(Kind::Memory) {}
  void *data = nullptr;
  uint32_t locks = 0;
};

struct RegValue {
  uint32_t type = PLAT_REG_NONE;
  std::vector<uint8_t> bytes;
};

// Holds the folded path rather than a pointer into the registry. Each query looks the path up
// again, so a key still open across SimRegistryClear finds nothing instead of following a dangling
// pointer.
struct RegKey : Object {
  RegKey() : Object(Kind::RegKey) {}
  std::string path;
};

// A null text folds to the empty string, so a null name and an empty one address the same value.
std::string Folded(const char *text) {
  std::string s = text ? text : "";
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which plain char can hold for non-ASCII text.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

/* Key path -> value name -> value; both folded to lower case. Under the
 * world's lock. */
std::map<std::string, std::map<std::string, RegValue>> &Registry() {
  // Allocated once and not destroyed, so it stays usable for threads still running while the
  // process exits.
  static auto *registry = new std::map<std::string, std::map<std::string, RegValue>>;
  return *registry;
}

struct ReportedCounts {
  // Tells a report of zero inserted and zero dropped frames from no report at all.
  bool reported = false;
  int32_t inserted = 0, dropped = 0;
};

/* The library's last report (PlatReportCaptureCounts). Under the world's lock. */
ReportedCounts &CaptureCounts() {
  static ReportedCounts counts;
  return counts;
}

/* The framer's fill after the latest buffer (PlatReportHeldFrames): an
 * atomic, reported once per buffer without the world's lock. */
std::atomic<uint64_t> &HeldFrames() {
  static std::atomic<uint64_t> frames{0};
  return frames;
}

std::string &ModuleFileName() {
  static auto *name = new std::string;
  return *name;
}

void SetValue(const char *subKey, const char *name, uint32_t type, const void *data, size_t size) {
  Lock lock(W().lock);
  Self();
  // Creates the key and the value when they are missing and replaces an existing value. Only this
  // exact path comes into being: setting a value below a\b does not make a openable.
  RegValue &v = Registry()[Folded(subKey)][Folded(name)];
  v.type = type;
  v.bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
}

} // namespace

void SimSetModuleFileName(const char *path) {
  Lock lock(W().lock);
  Self();
  ModuleFileName() = path ? path : "";
}

void SimRegistrySetDword(const char *subKey, const char *name, uint32_t value) {
  // Stored lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  SetValue(subKey, name, PLAT_REG_DWORD, bytes, sizeof bytes);
}

void SimRegistryClear() {
  Lock lock(W().lock);
  Self();
  Registry().clear();
}

extern "C" {

/* ---- global memory: zero-filled, with a lock count ---- */

PlatHandle PlatGlobalAlloc(uint32_t size) {
  Lock lock(W().lock);
  Self();
  MemoryBlock *m = new MemoryBlock;
  // A request for zero bytes still allocates one, so that a null result from calloc can only mean
  // failure.
  m->data = std::calloc(size ? size : 1, 1);
  if (!m->data) {
    delete m;
    return nullptr;
  }
  W().objects.insert(m);
  return m;
}

void *PlatGlobalLock(PlatHandle mem) {
  Lock lock(W().lock);
  Self();
  if (!IsLive(mem, Kind::Memory))
    return nullptr;
  MemoryBlock *m = static_cast<MemoryBlock *>(mem);
  ++m->locks;
  return m->data;
}

int PlatGlobalUnlock(PlatHandle mem) {
  Lock lock(W().lock);
  Self();
  if (!IsLive(mem, Kind::Memory))
    return 0;
  MemoryBlock *m = static_cast<MemoryBlock *>(mem);
  if (m->locks > 0)
    --m->locks;
  // After two locks the first unlock returns 1 and the second 0. A further unlock also returns 0
  // and leaves the count at zero.
  return m->locks > 0 ? 1 : 0; // non-zero while still locked
}

PlatHandle PlatGlobalFree(PlatHandle mem) {
  Lock lock(W().lock);
  Self();
  // Failure hands the caller's handle back, while success returns null. The lock count is not
  // consulted, so pointers from PlatGlobalLock end here even if the block is still locked.
  if (!IsLive(mem, Kind::Memory))
    return mem;
  MemoryBlock *m = static_cast<MemoryBlock *>(mem);
  W().objects.erase(m);
  std::free(m->data);
  delete m;
  return nullptr;
}

/* ---- the host executable ---- */

uint32_t PlatGetModuleFileName(char *buffer, uint32_t size) {
  Lock lock(W().lock);
  Self();
  if (!buffer || size == 0)
    return 0;
  std::string path = ModuleFileName();
  if (path.empty()) {
    char exe[4096];
    // readlink writes no terminator, so the path is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
      return 0;
    path.assign(exe, static_cast<size_t>(n));
  }
  // The terminator needs a byte too, so a path of exactly size characters is cut: "/a/bc" with
  // size 5 gives "/a/b" and returns 5. A result equal to size therefore means truncation, as a
  // path that fits returns less.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

/* ---- the registry ---- */

int32_t PlatRegOpenKeyRead(const char *subKey, PlatHandle *key) {
  Lock lock(W().lock);
  Self();
  if (!key)
    return PLAT_ERROR_INVALID_HANDLE;
  *key = nullptr;
  const std::string path = Folded(subKey);
  if (!Registry().count(path))
    return PLAT_ERROR_FILE_NOT_FOUND;
  // Each open makes a separate object, even for the same path, and needs its own PlatRegCloseKey.
  RegKey *k = new RegKey;
  k->path = path;
  W().objects.insert(k);
  *key = k;
  return PLAT_ERROR_SUCCESS;
}

// Null data asks for the length only. If the buffer is too small nothing is copied, but the type
// and the needed length are still set: a DWORD read with *size 2 returns PLAT_ERROR_MORE_DATA and
// sets *size to 4.
int32_t PlatRegQueryValue(PlatHandle key, const char *name, uint32_t *type, uint8_t *data,
                          uint32_t *size) {
  Lock lock(W().lock);
  Self();
  if (!IsLive(key, Kind::RegKey))
    return PLAT_ERROR_INVALID_HANDLE;
  auto values = Registry().find(static_cast<RegKey *>(key)->path);
  if (values == Registry().end())
    return PLAT_ERROR_FILE_NOT_FOUND;
  auto value = values->second.find(Folded(name));
  if (value == values->second.end())
    return PLAT_ERROR_FILE_NOT_FOUND;
  const RegValue &v = value->second;
  if (type)
    *type = v.type;
  const uint32_t length = static_cast<uint32_t>(v.bytes.size());
  if (!data) {
    if (size)
      *size = length;
    return PLAT_ERROR_SUCCESS;
  }
  if (!size)
    return PLAT_ERROR_INVALID_HANDLE;
  if (*size < length) {
    *size = length;
    return PLAT_ERROR_MORE_DATA;
  }
  std::memcpy(data, v.bytes.data(), length);
  *size = length;
  return PLAT_ERROR_SUCCESS;
}

int32_t PlatRegCloseKey(PlatHandle key) {
  Lock lock(W().lock);
  Self();
  if (!IsLive(key, Kind::RegKey))
    return PLAT_ERROR_INVALID_HANDLE;
  // Leaves the set of live objects before the memory is freed, so the set holds no dangling
  // pointer.
  W().objects.erase(static_cast<RegKey *>(key));
  delete static_cast<RegKey *>(key);
  return PLAT_ERROR_SUCCESS;
}

/* ---- what a capture did, kept for the host as the POSIX platform keeps it ---- */

void PlatReportCaptureCounts(int32_t inserted, int32_t dropped) {
  Lock lock(W().lock);
  CaptureCounts() = {true, inserted, dropped};
}

void PlatReportHeldFrames(int32_t frames) {
  // The count of reports in the high half, the frames in the low half.
  const uint64_t reports = (HeldFrames().load(std::memory_order_relaxed) >> 32) + 1;
  // The cast keeps a negative value from sign-extending into the report count. The third report
  // with 500 frames stores 3 << 32 | 500.
  HeldFrames().store(reports << 32 | static_cast<uint32_t>(frames), std::memory_order_relaxed);
}

int32_t PlatGetHeldFrames(uint32_t *reports) {
  // A single load yields both halves, so the count and the frames come from the same report. A
  // count of zero means nothing was reported yet and gives -1.
  const uint64_t value = HeldFrames().load(std::memory_order_relaxed);
  if (reports)
    *reports = static_cast<uint32_t>(value >> 32);
  return value >> 32 == 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(value));
}

int PlatGetCaptureCounts(int32_t *inserted, int32_t *dropped) {
  Lock lock(W().lock);
  const ReportedCounts c = CaptureCounts();
  // Without a report the outputs stay untouched, so callers must check the result before reading
  // them.
  if (!c.reported)
    return 0;
  if (inserted)
    *inserted = c.inserted;
  if (dropped)
    *dropped = c.dropped;
  return 1;
}

} // extern "C"
