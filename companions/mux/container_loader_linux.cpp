/*
 * container_loader_linux.cpp - the container functions of libquindel_mux.so,
 * forwarded to the container module (container_module.h), which is
 * loaded at the first container named and kept until the process ends.
 *
 * The module is looked for beside the library that holds this file (the
 * build tree's library folder, or wherever the library is installed), in
 * the library folder beside a program's own folder when this file is
 * linked into the program (bin/../lib in the build tree, lib/quindel/..
 * where installed), then in the installed library folder. When neither has it, or it is not a
 * module of this build, one line on standard error says so and every
 * container fails to open (MX_ERR_OPEN), as in a build without
 * libavformat; the plain stream goes on working.
 */
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "container_module.h"

namespace mux {
namespace {

constexpr size_t kPathBytes = 4096;

/* Loads the module at dir/QUINDEL_CONTAINER_MODULE: its table, or null
 * with the reason in why. */
const ContainerTable *LoadFrom(const char *dir, char *why, size_t whySize) {
  char path[kPathBytes];
  const int length = std::snprintf(path, sizeof path, "%s/%s", dir, QUINDEL_CONTAINER_MODULE);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
    std::snprintf(why, whySize, "%s: path too long", dir);
    return nullptr;
  }
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::snprintf(why, whySize, "%s", dlerror());
    return nullptr;
  }
  const auto *table = static_cast<const ContainerTable *>(dlsym(module, QUINDEL_CONTAINER_TABLE));
  if (!table || table->size != sizeof(ContainerTable)) {
    std::snprintf(why, whySize, "%.2048s is not a container module of this library", path);
    dlclose(module);
    return nullptr;
  }
  return table;
}

/* The folder of the file that holds this code (this library, or the
 * executable it is linked into), into dir; false when unknown. */
bool OwnFolder(char *dir, size_t size) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&OwnFolder), &info) == 0 || !info.dli_fname)
    return false;
  const char *slash = std::strrchr(info.dli_fname, '/');
  if (!slash)
    return false;
  const size_t length = static_cast<size_t>(slash - info.dli_fname);
  if (length + 1 > size)
    return false;
  std::memcpy(dir, info.dli_fname, length);
  dir[length] = '\0';
  return true;
}

const ContainerTable *Load() {
  char dir[kPathBytes] = "";
  const bool known = OwnFolder(dir, sizeof dir);
  char why[4][kPathBytes] = {"the library's folder is unknown", "", "", ""};
  char place[kPathBytes];
  const char *const places[] = {"", "/../lib", "/.."}; // beside it, and beside a program's folder
  for (int i = 0; known && i < 3; ++i) {
    if (std::snprintf(place, sizeof place, "%s%s", dir, places[i]) >=
        static_cast<int>(sizeof place))
      continue;
    if (const ContainerTable *table = LoadFrom(place, why[i], sizeof why[i]))
      return table;
  }
  if (const ContainerTable *table = LoadFrom(QUINDEL_MUX_MODULE_DIR, why[3], sizeof why[3]))
    return table;
  std::fprintf(stderr,
               "quindel_mux: no container can be written: the container module %s did not load "
               "(%s; %s)\n",
               QUINDEL_CONTAINER_MODULE, why[0], why[3]);
  return nullptr;
}

std::once_flag loadOnce;
std::atomic<const ContainerTable *> loaded{nullptr};

/* The module's table: loaded by the first container opened (opening);
 * the other functions find it loaded or, when it never was, are handed
 * nothing of it (a null encoder to free), so they leave it unloaded. */
const ContainerTable *Table(bool opening) {
  if (opening)
    std::call_once(loadOnce, [] { loaded.store(Load(), std::memory_order_release); });
  return loaded.load(std::memory_order_acquire);
}

template <typename F> struct ResultOf;
template <typename R, typename... A> struct ResultOf<R (*)(A...)> { using type = R; };

} // namespace

/* Without the table, OpenContainer gives null and the others, handed only
 * null pointers then, do nothing (R{}). */
#define QUINDEL_CONTAINER_FORWARD(name, params, args)                                              \
  auto name params->ResultOf<decltype(&name)>::type {                                              \
    const ContainerTable *table = Table(std::string_view(#name) == "OpenContainer");               \
    if (!table)                                                                                    \
      return ResultOf<decltype(&name)>::type{};                                                    \
    return table->name args;                                                                       \
  }
QUINDEL_CONTAINER_FUNCTIONS(QUINDEL_CONTAINER_FORWARD)
#undef QUINDEL_CONTAINER_FORWARD

} // namespace mux
