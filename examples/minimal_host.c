/*
 * minimal_host.c - the smallest correct host of the Quindel library: one
 * recording of a few seconds into a dump file, in the calling order the
 * library expects (Open; StartCapture, StartWaitEvent, a stop and a wait
 * on the host's event; Close).
 *
 *   minimal_host SECONDS DUMP.mp2
 *   cc minimal_host.c $(pkg-config --cflags --libs quindel)
 *
 * The settings come from the registry file that QUINDEL_REGISTRY names
 * (default /etc/quindel/registry.reg), the sound card's input from
 * QUINDEL_WAVEIN ("tone:1000" for a test tone), the capture card's from
 * QUINDEL_CARD. QUINDEL_AddBuffers hands the capture card its buffers; with
 * the sound card it does nothing, so this host works with either source.
 */
#include <stdio.h>
#include <stdlib.h>

#include <quindel.h>
#include <quindel_platform.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SECONDS DUMP.mp2\n", argv[0]);
    return 2;
  }
  const unsigned seconds = (unsigned)atoi(argv[1]);

  /* The status variable, the thread identifier and the channel belong to
   * the host and must stay valid until QUINDEL_Close returns. */
  int32_t status = 0;
  uint32_t threadId = 0, channel = 0;
  OpenParams open = {0};
  open.pStatus = &status;
  open.pThreadId = &threadId;
  open.pChannel = &channel;
  int32_t result = QUINDEL_Open(&open);
  if (result != ERR_NONE) {
    fprintf(stderr, "QUINDEL_Open failed (status %d)\n", (int)result);
    QUINDEL_Close(); /* releases what a failed Open left */
    return 1;
  }

  /* The event the library sets when the capture has ended. It too must
   * stay valid until QUINDEL_Close returns. */
  PlatHandle ended = PlatCreateEvent();
  StartParams start = {0};
  start.bRecord = 1;
  start.iBitRate = 128;
  start.bMuxEnable = 1;
  start.pszDumpFile = argv[2];
  result = QUINDEL_StartCapture(&start);
  if (result == ERR_NONE) {
    result = QUINDEL_AddBuffers();
    QUINDEL_StartWaitEvent(ended);
    if (result == ERR_NONE)
      PlatSleep(seconds * 1000);
    QUINDEL_UserStopWaitEvent();
    if (PlatWaitForSingleObject(ended, 10000) != PLAT_WAIT_OBJECT_0)
      fprintf(stderr, "the capture did not end after the stop\n");
    if (result == ERR_NONE)
      result = status; /* 0, or 61 when the multiplexer refused a frame */
  }
  QUINDEL_Close();
  PlatCloseHandle(ended);
  if (result != ERR_NONE) {
    fprintf(stderr, "the capture failed (status %d)\n", (int)result);
    return 1;
  }
  printf("captured %u s into %s\n", seconds, argv[2]);
  return 0;
}
