/*
 * worker.h - the worker thread and its message loop.
 */
#ifndef QUINDEL_CONTROL_WORKER_H
#define QUINDEL_CONTROL_WORKER_H

#include <cstdint>

#include "platform/platform.h"

uint32_t PLAT_CALLBACK WorkerThreadProc(void *arg);

#endif
