/*
 * memory_block.h - locked, movable, shareable global memory blocks.
 */
#ifndef QUINDEL_BASE_MEMORY_BLOCK_H
#define QUINDEL_BASE_MEMORY_BLOCK_H

#include <cstdint>

#include "state/capture_state.h"

/* What taking a block came to: the block, or the step that failed. */
enum class BlockResult : int32_t {
  kTaken,        // allocated and locked
  kNotAllocated, // the allocation failed
  kNotLocked,    // the lock failed; the memory was freed again
};

/* Allocates and locks size bytes: kTaken with the handle and address filled
 * in, or the failed step with both null. The contents are not cleared. */
BlockResult TakeBlock(uint32_t size, MemoryBlock *block);

/* TakeBlock reported as 1 (taken) or 0 (not). */
int AllocateBlock(uint32_t size, MemoryBlock *block);

/* Unlocks and frees a present block and marks it absent: 1; an absent
 * block: 0, nothing done. */
int FreeBlock(MemoryBlock *block);

#endif
