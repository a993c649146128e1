/*
 * fake_card.h - what a test can add to the fake capture-card driver.
 */
#ifndef QUINDEL_TESTS_FAKES_FAKE_CARD_H
#define QUINDEL_TESTS_FAKES_FAKE_CARD_H

#include "extern/capture_card.h"

namespace fakes {

/* Runs after every QBT_AddBuffer that the fake accepts (result 1), e.g. to
 * signal the buffer's event as a driver that completes it at once. Cleared
 * by fakes::Reset. */
void SetCardAddHook(void (*hook)(DriverOverlapped *overlapped));

} // namespace fakes

#endif
