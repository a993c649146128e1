// STUB: replaced by the control spine.
#include "control/memory_block.h"
int AllocateBlock(uint32_t size, MemoryBlock *block) {
  block->hMem = PlatGlobalAlloc(size);
  // If the lock fails, hMem stays set, so FreeBlock can still release it.
  block->pData = block->hMem ? PlatGlobalLock(block->hMem) : nullptr;
  return block->pData != nullptr;
}
int FreeBlock(MemoryBlock *block) {
  // Tests hMem, not pData; a second call returns 0.
  if (!block->hMem) return 0;
  PlatGlobalUnlock(block->hMem);
  PlatGlobalFree(block->hMem);
  block->hMem = nullptr;
  block->pData = nullptr;
  return 1;
}
