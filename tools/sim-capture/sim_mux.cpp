/*
 * sim_mux.cpp - the lean multiplexer: takes everything and counts it.
 */
#include "extern/mux.h"
#include "sim_outside_counts.h"

MxMessage MxAddBuffer(unsigned char, MxBuffer *buffer) {
  sim_outside::Count(sim_outside::gMuxBuffers);
  if (buffer)
    sim_outside::Count(sim_outside::gMuxBytes, buffer->dwBytes);
  return 0;
}
