// STUB: replaced by the control spine.
#include "control/settings.h"
void ReadAudioSettings(const char *) {}
