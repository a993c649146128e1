/*
 * mpg123_library.h - libmpg123, loaded when the command first decodes (the
 * status line's level meter, level_meter.h): a quiet run (-q) maps none of
 * it.
 *
 * The code is compiled against libmpg123's header but not linked with it.
 * Mpg123Library() opens "libmpg123.so.0" once (the first caller's thread;
 * the others wait for it) and looks up every function below into one
 * table, which it answers from then on; null when the library or one of
 * the functions is missing, with the reason in one line. The names are the
 * ones the header maps its calls to (mpg123_param is mpg123_param2).
 */
#ifndef QUINDEL_CAPTURE_MPG123_LIBRARY_H
#define QUINDEL_CAPTURE_MPG123_LIBRARY_H

#include <dlfcn.h>
#include <mpg123.h>

#include <cstdio>

// The functions used, without their "mpg123_" prefix.
#define QUINDEL_MPG123_FUNCTIONS(X)                                                                \
  X(init)                                                                                          \
  X(new)                                                                                           \
  X(delete)                                                                                        \
  X(param2)                                                                                        \
  X(open_feed)                                                                                     \
  X(decode)                                                                                        \
  X(getformat)

/* The library's functions: mpg123->decode_(...) calls mpg123_decode (with
 * an underscore: mpg123_new and mpg123_delete are new_ and delete_). */
struct Mpg123Functions {
#define QUINDEL_MPG123_MEMBER(name) decltype(&mpg123_##name) name##_;
  QUINDEL_MPG123_FUNCTIONS(QUINDEL_MPG123_MEMBER)
#undef QUINDEL_MPG123_MEMBER
};

constexpr const char *kMpg123LibraryFile = "libmpg123.so.0";

struct Mpg123LibraryLoad {
  Mpg123Functions functions;
  bool loaded;
  char reason[256]; // why it is not loaded
};

inline Mpg123LibraryLoad LoadMpg123Library() {
  Mpg123LibraryLoad load{};
  void *handle = dlopen(kMpg123LibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    std::snprintf(load.reason, sizeof load.reason, "%s",
                  why != nullptr ? why : "libmpg123.so.0 cannot be loaded");
    return load;
  }
  const char *missing = nullptr;
#define QUINDEL_MPG123_LOOK_UP(name)                                                               \
  load.functions.name##_ =                                                                         \
      reinterpret_cast<decltype(&mpg123_##name)>(dlsym(handle, "mpg123_" #name));                  \
  if (load.functions.name##_ == nullptr && missing == nullptr)                                     \
    missing = "mpg123_" #name;
  QUINDEL_MPG123_FUNCTIONS(QUINDEL_MPG123_LOOK_UP)
#undef QUINDEL_MPG123_LOOK_UP
  if (missing != nullptr) {
    std::snprintf(load.reason, sizeof load.reason, "%s has no %s", kMpg123LibraryFile, missing);
    dlclose(handle);
    return load;
  }
  load.loaded = true; // and kept loaded: its functions serve until the exit
  return load;
}

/* The table, loaded at the first call; null (and *reason, when asked,
 * says why) when libmpg123 cannot be used. */
inline const Mpg123Functions *Mpg123Library(const char **reason = nullptr) {
  static const Mpg123LibraryLoad load = LoadMpg123Library();
  if (reason != nullptr)
    *reason = load.reason;
  return load.loaded ? &load.functions : nullptr;
}

#endif
