/*
 * sim_card.h - the simulated capture card: the capture-card driver (QBT_*)
 * and the chip control (CHIPCTL_InitAudioDAC) as one library.
 *
 * The card takes the buffers handed to it in order and fills each with
 * stereo 16-bit PCM at 44100 sample frames per second of the platform's tick
 * clock (PlatGetTickCount), made faster or slower by a chosen error in parts
 * per million. Its interrupt comes once per period of 110 ms, timed to when
 * the last buffer full within the period is full; it then completes every
 * buffer that is full: writes the result and the byte count into the
 * buffer's OVERLAPPED record and signals its event. Buffers shorter than the
 * period thus complete several at a time (9216-byte buffers in pairs, about
 * every 104 ms), a longer one alone when it is full; the newest queued
 * buffer is never waited for while an older one is, so that it takes the
 * frames that come while the host hands the others back. QBT_AddBuffer and
 * QBT_GetCaptureStatus also complete what is full when they are called. A
 * thread of its own (PlatCreateThread) does the filling, so the card runs on
 * every platform that implements platform.h, the simulated one included.
 *
 * Configuration: the environment variable QUINDEL_CARD, read when a run is
 * armed and sees its first buffer; items separated by commas:
 *   tone          a sine tone of 1000 Hz, amplitude 8000 on both channels
 *                 (the default when the variable is unset or empty);
 *   tone:HZ       a sine tone of HZ hertz;
 *   wav:PATH      the sample frames of a WAV file (PCM, 16 bits, 44100 Hz,
 *                 mono or stereo; mono goes to both channels), looped; a
 *                 file that cannot be used gives silence and a line on
 *                 standard error; PATH cannot hold a comma;
 *   ppm=P         the card's clock error: 44100 x (1 + P / 1e6) sample frames
 *                 per second (P may be negative or fractional);
 *   fail-add=N    the Nth QBT_AddBuffer of a run (from 1) is refused.
 * Example: QUINDEL_CARD="tone:440,ppm=-150".
 *
 * A run. The card is armed when loaded and by CHIPCTL_InitAudioDAC after a
 * stop. The first buffer taken starts the run and its clock; from then on
 * every sample frame that falls due while no buffer is queued is lost and
 * counted. QBT_StopCapture ends the run: every buffer still queued is
 * completed at once, in order, with the result 31 and the bytes written so
 * far (whole sample frames; 0 for those not begun), and the filling thread
 * has ended when it returns. Until the card is armed again it refuses
 * buffers, so a buffer handed back after the stop stays with the host.
 *
 * The operations (the device handle and the channel are not examined):
 *   QBT_AddBuffer         1 when taken; 0 when refused: no buffer address,
 *                         a length below one sample frame, no event, the
 *                         buffer already queued, the card stopped, the
 *                         queue (64 buffers) full, or the fail-add buffer.
 *   QBT_GetOverlappedResult  0 and the byte count (a whole number of sample
 *                         frames: the length rounded down to a multiple of
 *                         4) for a filled buffer; 31 and the bytes so far
 *                         for one completed by the stop; SIMCARD_INCOMPLETE
 *                         for one still queued (with wait 1 it first waits
 *                         for the buffer's event); SIMCARD_INVALID for a
 *                         record never handed over, or no record.
 *   QBT_StopCapture       ends the run as above; 0.
 *   QBT_GetCaptureStatus  0, with word 0 of the status record 1 while a run
 *                         goes on, word 1 the buffers queued, word 2 the
 *                         buffers completed in this run, and, when word 16
 *                         of the query is 1, word 16 the bytes lost in this
 *                         run (4 per sample frame); SIMCARD_INVALID without
 *                         both records.
 *   CHIPCTL_InitAudioDAC  arms a stopped card; 0.
 * The four driver words of an OVERLAPPED hold the card's record of the
 * buffer: the result, the byte count and its state.
 */
#ifndef QUINDEL_COMPANIONS_SIM_CARD_H
#define QUINDEL_COMPANIONS_SIM_CARD_H

#include "extern/capture_card.h"

enum {
  SIMCARD_INVALID = 87,     /* ERROR_INVALID_PARAMETER */
  SIMCARD_INCOMPLETE = 996, /* ERROR_IO_INCOMPLETE */
  SIMCARD_QUEUE_SLOTS = 64,
  SIMCARD_WORD_RUNNING = 0,
  SIMCARD_WORD_QUEUED = 1,
  SIMCARD_WORD_COMPLETED = 2,
  SIMCARD_WORD_LOST = 16
};

#endif
