/*
 * no_libpulse.c - a machine without libpulse, for a process started with
 * this module in LD_PRELOAD: a dlopen of any libpulse fails as it does
 * where the library is not installed ("cannot open shared object file"),
 * every other dlopen is the system's. Libraries that name libpulse among
 * those they need (ALSA's pulse plugin) still load it through the loader.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void *dlopen(const char *file, int flags) {
  typedef void *(*Open)(const char *, int);
  static Open next; // the system's, looked up at the first call
  Open open = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (open == NULL) {
    open = (Open)dlsym(RTLD_NEXT, "dlopen");
    __atomic_store_n(&next, open, __ATOMIC_RELEASE);
  }
  if (file != NULL && strstr(file, "libpulse") != NULL)
    file = "libpulse-not-installed.so.0";
  return open(file, flags);
}
