/*
 * playpcm.h - the PCM playback library: plays queued PCM frames through an
 * output chosen at PLAYPCM_Init.
 *
 * The operations (declared in extern/playback.h, stdcall on 32-bit
 * Windows) and their results:
 *
 *   PLAYPCM_Init(frameBytes, frameCount)
 *       Sets the library up for frames of frameBytes bytes (a multiple of 4:
 *       stereo, signed 16-bit little-endian, 44100 Hz) and a queue of up to
 *       frameCount frames, taken here once, and opens the output. 0, or
 *       PLAYPCM_ERR_OUTPUT when the chosen output could not be opened and the
 *       library plays to "null" instead (it is set up all the same);
 *       PLAYPCM_ERR_ARGUMENT, PLAYPCM_ERR_MEMORY, or PLAYPCM_ERR_STATE when
 *       it is set up already (nothing changes then).
 *   PLAYPCM_Close()
 *       Stops the output and releases everything; what is still queued is
 *       not played. 0, or PLAYPCM_ERR_STATE when not set up.
 *   PLAYPCM_Reset()
 *       Forgets the queued frames; the position counts from 0 again and the
 *       output's clock waits for the next frame. Pause stays as it was.
 *       0, or PLAYPCM_ERR_STATE when not set up (nothing to do).
 *   PLAYPCM_AddBuffer(frame)
 *       Copies one frame into the queue before it returns; the caller may
 *       overwrite it at once. Never waits for the output. 0;
 *       PLAYPCM_QUEUE_FULL when frameCount frames are queued: the new frame
 *       is refused and not played (what is queued keeps its order);
 *       PLAYPCM_ERR_STATE when not set up; PLAYPCM_ERR_ARGUMENT for null.
 *   PLAYPCM_GetPosition()
 *       The sample frames played since the first frame queued after Init
 *       or Reset, modulo 2^32; 0 before it and when not set up. The
 *       output's clock runs at the output's rate from that first frame on,
 *       also while the queue is empty (the output plays silence then), and
 *       stops while paused; the position follows it, but never counts more
 *       than the sample frames handed over: the silence of an empty queue
 *       does not count, so a starved output reads as behind by it. It
 *       never runs ahead of 44.1 sample frames per
 *       millisecond of the platform's tick clock (PlatGetTickCount) over the
 *       same time, so an output faster than the tick clock reads as in
 *       step, and one that fell behind (a late start, an underrun of the
 *       device itself) reads as behind until its user skips audio.
 *   PLAYPCM_Pause(), PLAYPCM_Restart()
 *       Stop and resume playing and the clock. 0, or PLAYPCM_ERR_STATE when
 *       not set up.
 *
 * Every operation may be called from any thread at the same time as the
 * others (one lock inside, never held while the device is written). Only
 * the sound-device output ("alsa", "waveout") has a thread of its own.
 *
 * The output: the environment variable QUINDEL_PLAYBACK, read at every
 * PLAYPCM_Init:
 *   alsa[:NAME]  plays through ALSA device NAME ("default" when not given)
 *                with a latency of about 100 ms. Linux builds only.
 *   waveout[:N]  plays through waveOut device N (the wave mapper, the
 *                system's default, when not given) with about 100 ms in
 *                four blocks. Windows builds only.
 *   null         plays nothing: consumes the queue at 44100 sample frames
 *                per second of the platform's tick clock, computed on each
 *                call (on a simulated platform, on its virtual time).
 *   wav:PATH     as null, and writes what it consumes, in the order played,
 *                to the WAV file PATH (44100 Hz, 2 channels, 16 bits),
 *                created anew at each Init and completed at Close; the
 *                silence of an empty queue is not written.
 *   unset/empty  the default sound device ("alsa:default" on Linux,
 *                "waveout" on Windows) when it opens, "null" otherwise,
 *                with result 0.
 * Any other value, or an output that does not open: "null", with result
 * PLAYPCM_ERR_OUTPUT.
 */
#ifndef QUINDEL_PLAYBACK_PLAYPCM_H
#define QUINDEL_PLAYBACK_PLAYPCM_H

#include "extern/playback.h"

enum {
  PLAYPCM_OK = 0,
  PLAYPCM_ERR_STATE = 1,    /* not set up, or set up already (Init) */
  PLAYPCM_ERR_ARGUMENT = 2, /* Init: a frame size or count it cannot use */
  PLAYPCM_ERR_MEMORY = 3,   /* Init: the queue could not be allocated */
  PLAYPCM_ERR_OUTPUT = 4,   /* Init: playing to "null" instead */
  PLAYPCM_QUEUE_FULL = 5    /* AddBuffer: the frame was refused */
};

/* The name of the environment variable that chooses the output. */
#define PLAYPCM_OUTPUT_VARIABLE "QUINDEL_PLAYBACK"

#endif
