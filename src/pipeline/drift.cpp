// STUB: replaced by the drift controller.
#include "pipeline/drift.h"
void CheckAudioDrift() {}
