/*
 * lean_encoder.h - the encoder of the lean outside libraries, under names
 * of its own: sim_encoder.cpp offers it as the encoder library's five
 * operations, and the host program's simulation build puts it in place of
 * the real encoder when it is asked to (tools/quindel-capture).
 *
 * Every frame becomes a valid MPEG-1 Layer II frame of digital silence at
 * the bit rate of the last open (128 kbit/s before any), its header's
 * private bit set, so that it decodes as silence and still differs from the
 * library's silent frames. Every frame is padded: 418 bytes at 128 kbit/s,
 * a stream about 0.01 % above its nominal rate, which decoders take as
 * they take any padded frame. The encoder computes nothing and reads one
 * byte of the frame it is given (a frame read from released memory shows
 * under the address sanitizer).
 */
#ifndef QUINDEL_SIM_CAPTURE_LEAN_ENCODER_H
#define QUINDEL_SIM_CAPTURE_LEAN_ENCODER_H

#include <cstdint>

#include "extern/encoder.h"

/* Takes the bit rate in kbit/s: 0, or 1 for a rate that MPEG-1 Layer II
 * does not have (its frames then come out empty). */
int32_t LeanEncoderOpen(int32_t bitRate);

/* Writes one frame into output->pEncOut and sets iEncOutSize; an output
 * without an area gets size 0. */
int32_t LeanEncoderEncode(const uint8_t *frame, EncoderOutput *output);

#endif
