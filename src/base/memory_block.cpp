/*
 * memory_block.cpp - locked, movable, shareable global memory blocks.
 *
 * A block is allocated and locked at once and stays locked until it is
 * freed; it is known by its handle, which is null while the block is absent.
 */
#include "base/memory_block.h"

int AllocateBlock(uint32_t size, MemoryBlock *block) {
  block->pData = nullptr;
  block->hMem = PlatGlobalAlloc(size);
  if (!block->hMem)
    return 0;
  block->pData = PlatGlobalLock(block->hMem);
  if (!block->pData) {
    PlatGlobalFree(block->hMem);
    block->hMem = nullptr;
    return 0;
  }
  return 1;
}

int FreeBlock(MemoryBlock *block) {
  if (!block->hMem)
    return 0;
  PlatGlobalUnlock(block->hMem);
  PlatGlobalFree(block->hMem);
  block->hMem = nullptr;
  block->pData = nullptr;
  return 1;
}
