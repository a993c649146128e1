/*
 * delivery.h - encoding, the dump file, silent frames and multiplexer
 * delivery of one PcmFrame.
 */
#ifndef QUINDEL_PIPELINE_DELIVERY_H
#define QUINDEL_PIPELINE_DELIVERY_H

#include <cstdint>

#include "pipeline/start_up_frames.h"

/* Silent-frame length in bytes for a bit rate in kbit/s, 0 without a row. */
int32_t MuteFrameBytesFor(int32_t bitRate);

/* Loads the silent frame "mute%03d.mp2" for the bit rate: 1 when it was
 * read from a file (the host directory's, else the package's data folder),
 * 0 when it is the built-in frame or the bit rate has none. */
int LoadMuteFrame(int32_t bitRate);

/* When the host directory's file could not be loaded: one log line with
 * the silent frame's length and what stands in for it (the data folder's
 * file by its path, or "built-in"). */
void LogMuteFrameSource();

/* One full PcmFrame (4608 bytes) from the framer. C linkage, as
 * CheckAudioDrift's (drift.h): tests wrap it by this plain name. */
extern "C" void HandlePcmFrame(const uint8_t *frame);

#endif
