/*
 * soundcard_seams.h - test-local stand-ins for what the sound-card source
 * calls beside the wave input: the framer's AddPcmChunk, the drift
 * controller, the encoder open sequence and the diagnostic log. Linked with
 * the sound-card sources alone, so that a test sees exactly what the source
 * hands on.
 */
#ifndef QUINDEL_TESTS_SOUNDCARD_SOUNDCARD_SEAMS_H
#define QUINDEL_TESTS_SOUNDCARD_SOUNDCARD_SEAMS_H

#include <cstdint>
#include <string>
#include <vector>

namespace seams {

struct Chunk {
  const uint8_t *data;
  int32_t length;
};

/* Forgets every chunk, drift run and log line; the log is closed. */
void Reset();

std::vector<Chunk> Chunks();

/* When the framer has been handed `chunks` chunks, the drift controller's
 * chunk size becomes `samples` (as if it ran meanwhile on its thread). */
void ChangeChunkSizeAfter(size_t chunks, int32_t samples);

/* Drift controller runs, each with _iBufferCount and _dwTotalBytes as the
 * run found them. */
struct DriftRun {
  int32_t bufferCount;
  uint32_t totalBytes;
};
std::vector<DriftRun> DriftRuns();

/* The log: open it, read its lines (each formatted write is one entry). */
void OpenLog();
bool LogWasClosed();
std::vector<std::string> LogLines();
/* Lines that begin with prefix. */
std::vector<std::string> LogLinesStartingWith(const std::string &prefix);

} // namespace seams

#endif
