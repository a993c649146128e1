/* stream_host.c - names its multiplexer stream's output file, then runs the
 * library's speed operations: the headers and the libraries of the
 * installed package link and work together. */
#include <stdio.h>

#include <quindel.h>
#include <quindel_mux.h>
#include <quindel_platform.h>

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  if (MxSetStreamFile(0, argv[1]) != MX_OK)
    return 1;
  PlatHandle event = PlatCreateEvent();
  const int ok = event && PlatSetEvent(event) &&
                 PlatWaitForSingleObject(event, 0) == PLAT_WAIT_OBJECT_0 &&
                 QUINDEL_IncreaseSpeed(2) == 2 && MxCloseStream(0) == MX_OK;
  PlatCloseHandle(event);
  puts(ok ? "stream_host: ok" : "stream_host: failed");
  return ok ? 0 : 1;
}
