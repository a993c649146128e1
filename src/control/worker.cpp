// STUB: replaced by the control spine.
#include "control/worker.h"
uint32_t PLAT_CALLBACK WorkerThreadProc(void *) { return 0; }
