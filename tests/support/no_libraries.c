/*
 * no_libraries.c - a machine without some libraries, for a process started
 * with this module in LD_PRELOAD: a dlopen of a file whose name holds one
 * of the names in QUINDEL_NO_LIBRARIES (separated by colons, for example
 * "libasound:libmpg123") fails as it does where the library is not
 * installed ("libasound-not-installed.so: cannot open shared object
 * file"); every other dlopen is the
 * system's. Libraries that name one of them among those they need still
 * load it through the loader.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Whether file's name holds one of the colon-separated names of list;
 * absent (of size bytes) then names a file that is not there. */
static int Missing(const char *file, const char *list, char *absent, size_t size) {
  const char *name = list;
  while (*name != '\0') {
    const char *end = strchr(name, ':');
    const size_t length = end != NULL ? (size_t)(end - name) : strlen(name);
    if (length > 0 && memmem(file, strlen(file), name, length) != NULL) {
      snprintf(absent, size, "%.*s-not-installed.so", (int)length, name);
      return 1;
    }
    if (end == NULL)
      break;
    name = end + 1;
  }
  return 0;
}

void *dlopen(const char *file, int flags) {
  typedef void *(*Open)(const char *, int);
  static Open next; // the system's, looked up at the first call
  Open open = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (open == NULL) {
    open = (Open)dlsym(RTLD_NEXT, "dlopen");
    __atomic_store_n(&next, open, __ATOMIC_RELEASE);
  }
  const char *list = getenv("QUINDEL_NO_LIBRARIES");
  char absent[256];
  if (file != NULL && list != NULL && Missing(file, list, absent, sizeof absent))
    file = absent;
  return open(file, flags);
}
