/*
 * memory_block.h - locked, movable, shareable global memory blocks.
 */
#ifndef QUINDEL_CONTROL_MEMORY_BLOCK_H
#define QUINDEL_CONTROL_MEMORY_BLOCK_H

#include <cstdint>

#include "state/capture_state.h"

/* Allocates and locks size bytes: 1 with the handle and address filled in,
 * or 0 with both null. The contents are not cleared. */
int AllocateBlock(uint32_t size, MemoryBlock *block);

/* Unlocks and frees a present block and marks it absent: 1; an absent
 * block: 0, nothing done. */
int FreeBlock(MemoryBlock *block);

#endif
