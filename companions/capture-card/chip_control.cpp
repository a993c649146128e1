/*
 * chip_control.cpp - the simulated chip control: the audio DAC's
 * initialisation, which arms a stopped card for its next run.
 */
#include "card_internal.h"

extern "C" OUTSIDE_API int32_t OUTSIDE_CALL CHIPCTL_InitAudioDAC(void *) {
  CardState &card = Card();
  PlatEnterCriticalSection(&card.cs);
  if (card.run == kCardStopped)
    card.run = kCardArmed;
  PlatLeaveCriticalSection(&card.cs);
  return 0;
}
