/*
 * memory_block.cpp - locked, movable, shareable global memory blocks.
 *
 * A block is allocated and locked at once and stays locked until it is
 * freed; it is known by its handle, which is null while the block is absent.
 */
#include "base/memory_block.h"

BlockResult TakeBlock(uint32_t size, MemoryBlock *block) {
  block->pData = nullptr;
  block->hMem = PlatGlobalAlloc(size);
  if (!block->hMem)
    return BlockResult::kNotAllocated;
  block->pData = PlatGlobalLock(block->hMem);
  if (!block->pData) {
    PlatGlobalFree(block->hMem);
    block->hMem = nullptr;
    return BlockResult::kNotLocked;
  }
  return BlockResult::kTaken;
}

int AllocateBlock(uint32_t size, MemoryBlock *block) {
  return TakeBlock(size, block) == BlockResult::kTaken ? 1 : 0;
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
