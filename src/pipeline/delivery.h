/*
 * delivery.h - encoding, the dump file, silent frames and multiplexer
 * delivery of one PcmFrame.
 */
#ifndef QUINDEL_PIPELINE_DELIVERY_H
#define QUINDEL_PIPELINE_DELIVERY_H

#include <cstdint>

/* Silent-frame length in bytes for a bit rate in kbit/s, 0 without a row. */
int32_t MuteFrameBytesFor(int32_t bitRate);

/* Loads the silent frame "mute%03d.mp2" for the bit rate: 1 or 0. */
int LoadMuteFrame(int32_t bitRate);

/* One full PcmFrame (4608 bytes) from the framer. C linkage, as
 * CheckAudioDrift's (drift.h): tests wrap it by this plain name. */
extern "C" void HandlePcmFrame(const uint8_t *frame);

#endif
