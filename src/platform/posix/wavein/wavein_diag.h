/*
 * wavein_diag.h - the leak counter of the POSIX wave input, for tests and
 * hosts that check that a library closed every device it opened.
 */
#ifndef QUINDEL_PLATFORM_POSIX_WAVEIN_DIAG_H
#define QUINDEL_PLATFORM_POSIX_WAVEIN_DIAG_H

#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Wave-input devices opened and not yet closed. */
PLAT_API int PlatDiagOpenWaveInDevices(void);

#ifdef __cplusplus
}
#endif

#endif
