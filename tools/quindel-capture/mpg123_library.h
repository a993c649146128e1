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

#include <mpg123.h>

#include "platform/posix/loaded_library.h"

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

struct Mpg123Table {
  using Functions = Mpg123Functions;
  static constexpr const char *kFile = "libmpg123.so.0";
  static constexpr const char *kNames[] = {
#define QUINDEL_NAME(name) "mpg123_" #name,
      QUINDEL_MPG123_FUNCTIONS(QUINDEL_NAME)
#undef QUINDEL_NAME
  };
};

/* The table, loaded at the first call; null (and *reason, when asked,
 * says why) when libmpg123 cannot be used. */
inline const Mpg123Functions *Mpg123Library(const char **reason = nullptr) {
  return LoadedTable<Mpg123Table>(reason);
}

#endif
