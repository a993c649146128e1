/*
 * audio_log.h - the drift records of the diagnostic log "AudioErr.txt", the
 * one place where a host that links the library as a shared library can
 * learn how many sample frames it inserted and dropped.
 *
 * The drift controller writes one record per measuring period (about every
 * 15 s of sound-card audio): "In_S:%2ld;Time:%2ld:%2ld:%2ld;Diff_S:%7ld;
 * Adj_S:%7ld;Add_S:%8ld,Del_S:%8ld,Total_S:%8ld", the chunk size, the time
 * since the device was opened, and the inserted and dropped counts so far.
 * The counts of the last record are those of the last controller run: what
 * the framer inserts or drops after it is not in the log.
 */
#ifndef QUINDEL_CAPTURE_AUDIO_LOG_H
#define QUINDEL_CAPTURE_AUDIO_LOG_H

#include <cstdint>
#include <string>
#include <vector>

struct DriftRecord {
  double atMs = 0;      // since the device was opened (whole seconds)
  int32_t chunk = 0;    // In_S
  int32_t diff = 0;     // Diff_S
  int32_t inserted = 0; // Add_S
  int32_t dropped = 0;  // Del_S
};

/* The drift records of the log at path, in order; an unreadable file gives
 * none. Lines of other kinds are skipped. */
std::vector<DriftRecord> ReadDriftRecords(const std::string &path);

#endif
