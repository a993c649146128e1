/*
 * status_names.cpp - the status codes of quindel.h by name.
 */
#include "status_names.h"

#include "quindel.h"

// Maps a status code to the spelling of its constant, and StatusTag wraps that name and the
// decimal code into one bracketed piece of text for messages. The names are string literals, so
// callers may keep the pointer and must not free it. A code added to quindel.h needs its own case
// here, or it reads as UNKNOWN.
const char *StatusName(int32_t status) {
  switch (status) {
  case ERR_NONE:
    return "ERR_NONE";
  case RES_LAST_BUFFER:
    return "RES_LAST_BUFFER";
  case RES_REQUEUED:
    return "RES_REQUEUED";
  case ERR_EVENT_CREATE:
    return "ERR_EVENT_CREATE";
  case ERR_ALLOC:
    return "ERR_ALLOC";
  case ERR_LOCK:
    return "ERR_LOCK";
  case ERR_BAD_BUFFER:
    return "ERR_BAD_BUFFER";
  case ERR_DUMP_OPEN:
    return "ERR_DUMP_OPEN";
  case ERR_DUMP_WRITE:
    return "ERR_DUMP_WRITE";
  case ERR_CAPTURE_FAILED:
    return "ERR_CAPTURE_FAILED";
  case ERR_EVENT_NOT_FOUND:
    return "ERR_EVENT_NOT_FOUND";
  case ERR_REQUEUE:
    return "ERR_REQUEUE";
  case ERR_NO_MEMORY:
    return "ERR_NO_MEMORY";
  case ERR_SOUNDCARD_START:
    return "ERR_SOUNDCARD_START";
  case ERR_MUX:
    return "ERR_MUX";
  case ERR_CAPTURE_RUNNING:
    return "ERR_CAPTURE_RUNNING";
  case ERR_NO_START_PARAMS:
    return "ERR_NO_START_PARAMS";
  case ERR_ENCODER_OPEN:
    return "ERR_ENCODER_OPEN";
  case ERR_DEVICE_LOST:
    return "ERR_DEVICE_LOST";
  case ERR_DEVICE_CLOCK:
    return "ERR_DEVICE_CLOCK";
  default:
    return "UNKNOWN";
  }
}

// The number stays in the text, so a code without a name can still be told apart.
std::string StatusTag(int32_t status) {
  return "(status " + std::to_string(status) + " " + StatusName(status) + ")";
}
