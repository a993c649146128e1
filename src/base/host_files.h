/*
 * host_files.h - the host directory, the diagnostic log and the dump file.
 *
 * The log "AudioErr.txt" lives in the host executable's directory and is
 * written only while it is open; every line is one formatted write. The dump
 * file holds the encoder's output back to back. Each file's handle is null
 * in gState whenever the file is not open. Both go through the platform's
 * files (platform.h).
 */
#ifndef QUINDEL_BASE_HOST_FILES_H
#define QUINDEL_BASE_HOST_FILES_H

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

/* The diagnostic log's file name in the host directory. */
#define QUINDEL_LOG_FILE_NAME "AudioErr.txt"

/* Fills buffer (PLAT_MAX_PATH bytes) with the host executable's directory,
 * without the trailing separator; the empty string when the path holds no
 * separator after its first character. Returns false when the directory
 * cannot be had whole (the buffer then holds the empty string). */
bool GetHostDirectory(char *buffer);

/* Builds "<host directory><separator><name>" into buffer of size bytes.
 * False, with buffer empty, when the host directory is unknown or the path
 * does not fit: never a truncated path. */
bool BuildHostFilePath(char *buffer, size_t size, const char *name);

/* The diagnostic log. */
bool LogOpen(); // closes an open log, then creates or empties it (never through a link, a
                // regular file only); false: no log
bool LogIsOpen();
void LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogClose(); // closes and marks closed; nothing when not open

/* The dump file. A write or flush that fails (a full disk) ends the
 * writing for the capture: the file keeps the whole frames that reached it
 * before, one log line says so, and DumpClose reports it. */
bool DumpCreate(const char *path);                  // created or emptied; false when it cannot be
void DumpWrite(const uint8_t *data, int32_t bytes); // appends; nothing when not open or failed
void DumpFlush(); // hands the file to the device, so that a failure is known now
bool DumpClose(); // closes and marks closed; false when the open file lost frames

#endif
