/*
 * global_memory.cpp - movable global memory: GlobalAlloc, GlobalLock,
 * GlobalUnlock and GlobalFree.
 *
 * The handle names a block object, not the memory, as with GMEM_MOVEABLE;
 * GlobalLock gives the address and counts the locks, GlobalUnlock counts
 * them down. The contents are not cleared. As on Windows:
 *  - a block of size 0 is allocated "discarded": the handle is valid, but
 *    it has no memory and GlobalLock on it fails;
 *  - GlobalUnlock returns non-zero while the block stays locked, and 0 when
 *    the count reaches zero or the block was not locked;
 *  - GlobalFree frees a block even while it is locked, returns null on
 *    success and the handle itself when it is not a global memory block.
 */
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/posix/faults.h"
#include "platform/posix/kernel_objects.h"
#include "platform/posix/posix_diag.h"

namespace {

struct GlobalBlock : plat::Object {
  void *data = nullptr; // the memory; null for a discarded block
  uint32_t locks = 0;   // the lock count
};

void DestroyBlock(plat::Object *object) {
  GlobalBlock *block = static_cast<GlobalBlock *>(object);
  std::free(block->data);
  delete block;
}

GlobalBlock *FindBlock(PlatHandle mem) {
  return static_cast<GlobalBlock *>(plat::FindObject(mem, plat::kKindGlobalBlock));
}

} // namespace

extern "C" {

PlatHandle PlatGlobalAlloc(uint32_t size) {
  if (PlatFaultShouldFail(PLAT_FAULT_GLOBAL_ALLOC))
    return nullptr;
  GlobalBlock *block = new (std::nothrow) GlobalBlock;
  if (!block)
    return nullptr;
  block->kind = plat::kKindGlobalBlock;
  block->destroy = DestroyBlock;
  if (size != 0) {
    block->data = std::malloc(size);
    if (!block->data) {
      delete block;
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  PlatHandle handle = plat::InsertObject(block);
  if (!handle)
    DestroyBlock(block);
  return handle;
}

void *PlatGlobalLock(PlatHandle mem) {
  if (PlatFaultShouldFail(PLAT_FAULT_GLOBAL_LOCK))
    return nullptr;
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  GlobalBlock *block = FindBlock(mem);
  if (!block || !block->data)
    return nullptr;
  if (block->locks != UINT32_MAX)
    ++block->locks;
  return block->data;
}

int PlatGlobalUnlock(PlatHandle mem) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  GlobalBlock *block = FindBlock(mem);
  if (!block || block->locks == 0)
    return 0;
  --block->locks;
  return block->locks > 0 ? 1 : 0;
}

PlatHandle PlatGlobalFree(PlatHandle mem) {
  if (!mem)
    return nullptr;
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  GlobalBlock *block = FindBlock(mem);
  if (!block)
    return mem;
  plat::RemoveHandle(block);
  return nullptr;
}

int PlatDiagLiveGlobalBlocks(void) {
  std::lock_guard<std::mutex> lock(plat::KernelLock());
  return plat::LiveObjects(plat::kKindGlobalBlock);
}

} // extern "C"
