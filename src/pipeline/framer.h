/*
 * framer.h - PCM framing with single-sample insertion and dropping.
 */
#ifndef QUINDEL_PIPELINE_FRAMER_H
#define QUINDEL_PIPELINE_FRAMER_H

#include <cstdint>

/* Appends length bytes (a multiple of 4, 4 to 4608) to the accumulation
 * block and runs HandlePcmFrame at every full 4608-byte frame. */
void AddPcmChunk(const uint8_t *data, int32_t length);

/* Sets the pending adjustment to 0 under its lock: a capture's start. */
void ClearPendingAdjustment();

#endif
