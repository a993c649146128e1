/*
 * files.cpp - the file services of the POSIX platform: CreateFile,
 * ReadFile, WriteFile, FlushFileBuffers, SetEndOfFile and CloseHandle on a
 * file, over file descriptors. Shared by the simulated platform, whose
 * files are the real ones.
 *
 * A file handle names a slot of a fixed table (no allocation): the slot
 * holds the descriptor and the file's name, which every call hands to the
 * fault seam (faults.h), so that a test can fail the calls of one file.
 * File handles are odd numbers, so that they never name a kernel object
 * (kernel_objects.h), whose handles are multiples of four.
 *
 * The safe open (PLAT_FILE_SAFE): O_NOFOLLOW refuses a symbolic link in
 * the last part of the path, O_NONBLOCK keeps the open of a FIFO from
 * waiting for its other end, fstat takes a regular file only; then the
 * descriptor is made blocking again for the reads and writes, and a file
 * for writing is emptied (never before the checks, so that a refused open
 * leaves the file alone).
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/faults.h"
#include "platform/posix/posix_diag.h"

namespace {

constexpr int kFileSlots = 64;
constexpr size_t kNameBytes = 64;
constexpr int kOpening = INT32_MAX; // a slot taken while its open runs

struct FileSlot {
  int fd = -1;           // -1 while the slot is free
  char name[kNameBytes]; // the path's last part, cut to fit
};

struct FileTable {
  std::mutex lock;
  FileSlot slots[kFileSlots];
};

// Never destroyed: threads that outlive main() may still use it.
FileTable &TheFiles() {
  static FileTable *table = new FileTable;
  return *table;
}

PlatHandle HandleOf(int slot) {
  return reinterpret_cast<PlatHandle>((static_cast<uintptr_t>(slot) + 1) << 2 | 1u);
}

int SlotOf(PlatHandle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if ((value & 3u) != 1u)
    return -1;
  const uintptr_t slot = (value >> 2) - 1;
  return slot < static_cast<uintptr_t>(kFileSlots) ? static_cast<int>(slot) : -1;
}

/* The descriptor and name of an open file; false for any other handle. */
bool Lookup(PlatHandle handle, int *fd, char *name) {
  const int slot = SlotOf(handle);
  if (slot < 0)
    return false;
  FileTable &t = TheFiles();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.slots[slot].fd < 0 || t.slots[slot].fd == kOpening)
    return false;
  *fd = t.slots[slot].fd;
  std::memcpy(name, t.slots[slot].name, kNameBytes);
  return true;
}

const char *LastPart(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

int OpenFlags(uint32_t flags) {
  int mode = O_CLOEXEC;
  if (flags & PLAT_FILE_WRITE) {
    mode |= O_WRONLY | O_CREAT | O_APPEND;
    if (!(flags & PLAT_FILE_SAFE))
      mode |= O_TRUNC;
  } else {
    mode |= O_RDONLY;
  }
  if (flags & PLAT_FILE_SAFE)
    mode |= O_NOFOLLOW | O_NONBLOCK;
  return mode;
}

/* The checks of the safe open on the opened descriptor: a regular file,
 * blocking from now on, and emptied when it is for writing. */
bool FinishSafeOpen(int fd, uint32_t flags) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
    return false;
  return !(flags & PLAT_FILE_WRITE) || ftruncate(fd, 0) == 0;
}

int OpenDescriptor(const char *path, uint32_t flags) {
  int fd;
  do
    fd = open(path, OpenFlags(flags), 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 || !(flags & PLAT_FILE_SAFE) || FinishSafeOpen(fd, flags))
    return fd;
  close(fd);
  return -1;
}

/* write(2) until all of bytes are written or it fails. */
bool WriteAll(int fd, const uint8_t *data, uint32_t bytes, uint32_t *done) {
  *done = 0;
  while (*done < bytes) {
    const ssize_t n = write(fd, data + *done, bytes - *done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

} // namespace

extern "C" {

PlatHandle PlatCreateFile(const char *path, uint32_t flags) {
  if (!path || !*path || (flags & (PLAT_FILE_READ | PLAT_FILE_WRITE)) == 0 ||
      PlatFaultFileShouldFail(PLAT_FAULT_FILE_OPEN, LastPart(path)))
    return nullptr;
  FileTable &t = TheFiles();
  int slot = -1;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    for (int i = 0; i < kFileSlots && slot < 0; ++i)
      if (t.slots[i].fd < 0)
        slot = i;
    if (slot < 0)
      return nullptr;
    t.slots[slot].fd = kOpening;
  }
  const int fd = OpenDescriptor(path, flags);
  std::lock_guard<std::mutex> guard(t.lock);
  FileSlot &s = t.slots[slot];
  s.fd = fd;
  if (fd < 0)
    return nullptr;
  std::strncpy(s.name, LastPart(path), kNameBytes - 1);
  s.name[kNameBytes - 1] = '\0';
  return HandleOf(slot);
}

int PlatReadFile(PlatHandle file, void *data, uint32_t bytes, uint32_t *done) {
  uint32_t got = 0;
  int fd;
  char name[kNameBytes];
  bool ok = data && Lookup(file, &fd, name) && !PlatFaultFileShouldFail(PLAT_FAULT_FILE_READ, name);
  while (ok && got < bytes) {
    const ssize_t n = read(fd, static_cast<uint8_t *>(data) + got, bytes - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    got += static_cast<uint32_t>(n);
  }
  if (done)
    *done = got;
  return ok ? 1 : 0;
}

int PlatWriteFile(PlatHandle file, const void *data, uint32_t bytes, uint32_t *done) {
  uint32_t written = 0;
  int fd;
  char name[kNameBytes];
  bool ok = (data || bytes == 0) && Lookup(file, &fd, name) &&
            !PlatFaultFileShouldFail(PLAT_FAULT_FILE_WRITE, name);
  if (ok && PlatFaultFileShouldFail(PLAT_FAULT_FILE_FULL, name)) {
    // A disk that fills up in the middle of the write: part of it lands.
    WriteAll(fd, static_cast<const uint8_t *>(data), bytes / 2, &written);
    ok = false;
    errno = ENOSPC;
  } else if (ok) {
    ok = WriteAll(fd, static_cast<const uint8_t *>(data), bytes, &written);
  }
  if (done)
    *done = written;
  return ok ? 1 : 0;
}

int PlatFlushFileBuffers(PlatHandle file) {
  int fd;
  char name[kNameBytes];
  if (!Lookup(file, &fd, name) || PlatFaultFileShouldFail(PLAT_FAULT_FILE_FLUSH, name))
    return 0;
  // A pipe or a device (a host's /dev/null) has nothing to hand on.
  return fdatasync(fd) == 0 || errno == EINVAL || errno == EROFS ? 1 : 0;
}

int PlatSetEndOfFile(PlatHandle file, uint64_t size) {
  int fd;
  char name[kNameBytes];
  if (!Lookup(file, &fd, name))
    return 0;
  return ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                 lseek(fd, static_cast<off_t>(size), SEEK_SET) >= 0
             ? 1
             : 0;
}

int PlatCloseFile(PlatHandle file) {
  const int slot = SlotOf(file);
  if (slot < 0)
    return 0;
  FileTable &t = TheFiles();
  int fd;
  char name[kNameBytes];
  {
    std::lock_guard<std::mutex> guard(t.lock);
    FileSlot &s = t.slots[slot];
    if (s.fd < 0 || s.fd == kOpening)
      return 0;
    fd = s.fd;
    std::memcpy(name, s.name, kNameBytes);
    s.fd = -1;
  }
  const bool failed = PlatFaultFileShouldFail(PLAT_FAULT_FILE_CLOSE, name);
  return close(fd) == 0 && !failed ? 1 : 0;
}

int PlatDiagOpenFiles(void) {
  FileTable &t = TheFiles();
  std::lock_guard<std::mutex> guard(t.lock);
  int open = 0;
  for (const FileSlot &s : t.slots)
    open += s.fd >= 0;
  return open;
}

} // extern "C"
