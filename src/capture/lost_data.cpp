/*
 * lost_data.cpp - the driver's lost-data query.
 *
 * The query record asks for the lost-data value with a 1 in word 16; the
 * driver answers in word 16 of the status record. Whatever the mode, the
 * host's variable gets the answer, or 0 when the driver reports a failure.
 */
#include <atomic>

#include "capture/driver.h"
#include "extern/capture_card.h"
#include "quindel.h"

namespace {
constexpr int kLostDataWord = 16;
}

extern "C" int32_t QUINDEL_CALL QUINDEL_AudioLostData(uint32_t *lost) {
  CaptureStatusRecord query{};
  CaptureStatusRecord status{};
  query.dwWord[kLostDataWord] = 1;
  const int32_t result = QBT_GetCaptureStatus(gState._hDevice.load(std::memory_order_relaxed),
                                              DriverChannel(), &query, &status);
  if (lost) // a host that passes no variable gets nothing written
    *lost = (result == 0) ? status.dwWord[kLostDataWord] : 0;
  return ERR_NONE;
}
