/*
 * fake_mux.cpp - the fake multiplexer: records stream, length and the
 * first byte of every buffer (-1 for none) and returns scripted results.
 */
#include "extern/mux.h"
#include "fakes/fake_calls.h"

extern "C" MxMessage MxAddBuffer(unsigned char stream, MxBuffer *b) {
  return (MxMessage)fakes::Record(
      "MxAddBuffer", {stream, b ? (int64_t)b->dwOne : -1, b ? (int64_t)b->dwBytes : -1,
                      b ? (int64_t)b->dwZero : -1,
                      (b && b->pData && b->dwBytes) ? (int64_t)b->pData[0] : -1,
                      b ? (int64_t)(uintptr_t)b->pData : 0});
}
