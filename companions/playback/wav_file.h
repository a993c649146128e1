/*
 * wav_file.h - a WAV file of 44100 Hz, 2-channel, 16-bit PCM, written as
 * it goes; the sizes in its header are filled in when it is closed.
 */
#ifndef QUINDEL_PLAYBACK_WAV_FILE_H
#define QUINDEL_PLAYBACK_WAV_FILE_H

#include <cstdint>
#include <cstdio>

struct WavFile {
  FILE *file = nullptr;
  uint64_t dataBytes = 0;

  /* Creates (or truncates) path and writes the header: false on failure. */
  bool Create(const char *path);
  void Write(const uint8_t *data, uint32_t bytes);
  /* Fills in the sizes and closes; nothing when not open. */
  void Close();
};

#endif
