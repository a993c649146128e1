// STUB: replaced by the sound-card source.
#include "capture/soundcard.h"
void PCMREC_ResetRing() {}
int32_t PCMREC_Prepare(int32_t, int32_t) { return 0; }
uint32_t PCMREC_Start(uint32_t, int32_t) { return PLAT_MMSYSERR_NODRIVER; }
void PLAT_CALLBACK PCMREC_WaveInProc(PlatHandle, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}
int PCMREC_PushHeader(PlatWaveHdr *) { return 0; }
PlatWaveHdr *PCMREC_PopHeader() { return nullptr; }
void PCMREC_ProcessHeader(PlatWaveHdr *) {}
void PCMREC_Stop() {}
