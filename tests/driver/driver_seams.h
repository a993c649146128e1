/*
 * driver_seams.h - what the driver source's tests put in place of the
 * framer, the drift controller and the log, and how they watch the
 * platform's memory calls.
 *
 * AddPcmChunk records ("AddPcmChunk", {address, length}) and then runs the
 * chunk hook; CheckAudioDrift records ("CheckAudioDrift", {_dwTotalBytes});
 * LogClose records ("LogClose", {}). PlatGlobalAlloc and PlatGlobalFree are
 * wrapped at link time (--wrap) and record ("PlatGlobalAlloc", {handle})
 * and ("PlatGlobalFree", {handle}) around the real calls.
 */
#ifndef QUINDEL_TESTS_DRIVER_SEAMS_H
#define QUINDEL_TESTS_DRIVER_SEAMS_H

namespace seams {

/* Runs after every recorded chunk; null for none. */
void SetChunkHook(void (*hook)());
/* What LogIsOpen answers; LogClose sets it back to false. */
void SetLogOpen(bool open);

} // namespace seams

#endif
