/*
 * posix_diag.h - leak counters of the POSIX platform, for tests and for
 * hosts that want to check that a library gave back what it took.
 *
 * Each counter is the number of objects of one kind that exist now:
 *  - events: created and not yet destroyed (handle open, or a wait on it
 *    still in progress);
 *  - threads: thread objects made by PlatCreateThread whose thread still
 *    runs or whose handle is still open;
 *  - global blocks: PlatGlobalAlloc blocks not yet freed;
 *  - registry keys: keys opened and not yet closed;
 *  - files: files opened (PlatCreateFile) and not yet closed.
 */
#ifndef QUINDEL_PLATFORM_POSIX_DIAG_H
#define QUINDEL_PLATFORM_POSIX_DIAG_H

#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

PLAT_API int PlatDiagLiveEvents(void);
PLAT_API int PlatDiagLiveThreads(void);
PLAT_API int PlatDiagLiveGlobalBlocks(void);
PLAT_API int PlatDiagLiveRegistryKeys(void);
PLAT_API int PlatDiagOpenFiles(void);

#ifdef __cplusplus
}
#endif

#endif
