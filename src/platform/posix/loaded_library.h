/*
 * loaded_library.h - an outside library opened when a run first needs it,
 * its functions looked up into one table: the run that does not need it
 * maps none of it, nor what it brings.
 *
 * A table is described by a traits type:
 *
 *   struct Table {
 *     using Functions = ...;                      // function pointers only
 *     static constexpr const char *kFile = "...";  // the soname
 *     static constexpr const char *kNames[] = {...}; // in Functions' order
 *   };
 *
 * LoadedTable<Table>() opens the file once (the first caller's thread; the
 * others wait for it), looks every name up in order and fills Functions
 * with the symbols, member by member (a symbol dlsym gives is the
 * function's address, as POSIX has it); from then on it answers that
 * table, or null, with the reason in
 * one line, when the file or one of the names is missing. The library is
 * kept loaded until the exit: its functions (and plugins it loaded) serve
 * to the end. Header-only: the platform, the companions and the command
 * share it without a copy.
 */
#ifndef QUINDEL_PLATFORM_POSIX_LOADED_LIBRARY_H
#define QUINDEL_PLATFORM_POSIX_LOADED_LIBRARY_H

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

/* Opens file and looks up count names into symbols; false, with reason
 * filled, when the file or a name is missing (nothing is kept open then). */
inline bool OpenLibrary(const char *file, const char *const *names, void **symbols, size_t count,
                        char *reason, size_t reasonSize) {
  void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    std::snprintf(reason, reasonSize, "%s", why != nullptr ? why : file);
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    symbols[i] = dlsym(handle, names[i]);
    if (symbols[i] == nullptr) {
      std::snprintf(reason, reasonSize, "%s has no %s", file, names[i]);
      dlclose(handle);
      return false;
    }
  }
  return true;
}

template <typename Table> struct LibraryLoad {
  typename Table::Functions functions{};
  bool loaded = false;
  char reason[256] = {}; // why it is not loaded
};

/* The table, loaded at the first call; null (and *reason, when asked,
 * says why) when the library cannot be used. */
template <typename Table> const typename Table::Functions *LoadedTable(const char **reason) {
  static_assert(sizeof(typename Table::Functions) == sizeof(void *) * std::size(Table::kNames),
                "one name for each function");
  static const LibraryLoad<Table> load = [] {
    LibraryLoad<Table> l;
    void *symbols[std::size(Table::kNames)] = {};
    l.loaded = OpenLibrary(Table::kFile, Table::kNames, symbols, std::size(Table::kNames), l.reason,
                           sizeof l.reason);
    if (l.loaded)
      std::memcpy(&l.functions, symbols, sizeof l.functions);
    return l;
  }();
  if (reason != nullptr)
    *reason = load.reason;
  return load.loaded ? &load.functions : nullptr;
}

#endif
