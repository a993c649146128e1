/*
 * null_encoder.h - the simulation build's choice of encoder: the real one
 * (libtwolame, through the encoder library) or a null encoder for runs
 * where only the timing matters.
 *
 * The build wraps the encoder library's five operations (-Wl,--wrap), so
 * that the library's calls come here and go on to the real encoder unless
 * the null one is chosen: the lean encoder of the simulated captures
 * (tools/sim-capture/lean_encoder.h), which turns every frame into a valid
 * MPEG-1 Layer II frame of digital silence at the capture's bit rate, its
 * header's private bit set: it decodes as silence and differs from the
 * library's silent frames, so the host still tells them apart.
 */
#ifndef QUINDEL_CAPTURE_NULL_ENCODER_H
#define QUINDEL_CAPTURE_NULL_ENCODER_H

void UseNullEncoder(bool use);

#endif
