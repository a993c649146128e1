/*
 * dump_file.cpp - the dump file: the encoded frames back to back.
 *
 * StartCapture creates it from the host's path; the encoding step appends
 * to it through gState._pDumpFile on the worker; the worker's common tail
 * at the end of a capture, or the next StartCapture, closes it.
 */
#include <cstdio>

#include "control/host_files.h"
#include "state/capture_state.h"

bool DumpCreate(const char *path) {
  DumpClose();
  FILE *file = std::fopen(path, "wb");
  if (!file)
    return false;
  gState._pDumpFile.store(file, std::memory_order_release);
  return true;
}

void DumpClose() {
  if (FILE *file = gState._pDumpFile.exchange(nullptr, std::memory_order_acq_rel))
    std::fclose(file);
}
