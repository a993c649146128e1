/*
 * capture_state.cpp - the one CaptureState and the settings, with their
 * load-time values.
 */
#include "state/capture_state.h"

CaptureState gState;
AudioSettings gSettings;
