/*
 * host_version.cpp - the --version text (see host_version.h). The libraries
 * are those in the process's link map, so the text says what this run
 * would use (the container writer and the camera, loaded on demand, are
 * named in a closing line): the shared library build loads libquindel and its companions'
 * libraries, the simulation build only the outside ones. libasound and
 * libmpg123, which a run loads when it first uses ALSA or the level meter,
 * are loaded here first, so that the text names them where they are
 * installed. A library's version comes from its own version function where
 * it has one, else from its file's name (libquindel.so.0.1.0).
 */
#include "host_version.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "mpg123_library.h"
#include "platform/posix/wavein/alsa_library.h"

namespace {

struct Known {
  const char *file;    // the file name's start, "libavformat.so"
  const char *name;    // as printed
  const char *text;    // a function returning the version text, or null
  const char *numeric; // a function returning major << 16 | minor << 8 | micro, or null
};

constexpr Known kKnown[] = {
    {"libquindel.so", "libquindel", nullptr, nullptr},
    {"libtwolame.so", "twolame", "get_twolame_version", nullptr},
    {"libasound.so", "libasound", "snd_asoundlib_version", nullptr},
    {"libavformat.so", "libavformat", nullptr, "avformat_version"},
    {"libavcodec.so", "libavcodec", nullptr, "avcodec_version"},
    {"libavutil.so", "libavutil", nullptr, "avutil_version"},
    {"libavdevice.so", "libavdevice", nullptr, "avdevice_version"},
    {"libswscale.so", "libswscale", nullptr, "swscale_version"},
    {"libmpg123.so", "libmpg123", nullptr, nullptr},
};

int Collect(dl_phdr_info *info, size_t, void *data) {
  if (info->dlpi_name && *info->dlpi_name)
    static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
  return 0;
}

std::string BaseName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* "0.1.0" of /usr/lib/.../libquindel.so.0 -> libquindel.so.0.1.0. */
std::string FileVersion(const std::string &path) {
  char real[PATH_MAX];
  const std::string name = BaseName(realpath(path.c_str(), real) ? real : path);
  const size_t so = name.find(".so.");
  return so == std::string::npos ? "" : name.substr(so + 4);
}

/* The library's function: in the global scope, or in the library itself
 * where it was loaded on its own (dlopen with RTLD_LOCAL). */
void *FunctionOf(const std::string &path, const char *name) {
  if (void *f = dlsym(RTLD_DEFAULT, name))
    return f;
  void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr)
    return nullptr;
  void *f = dlsym(handle, name);
  dlclose(handle); // still loaded: NOLOAD found it so
  return f;
}

std::string VersionOf(const Known &k, const std::string &path) {
  if (k.text)
    if (auto f = reinterpret_cast<const char *(*)()>(FunctionOf(path, k.text)))
      return f();
  if (k.numeric)
    if (auto f = reinterpret_cast<unsigned (*)()>(FunctionOf(path, k.numeric))) {
      const unsigned v = f();
      return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xff) + "." +
             std::to_string(v & 0xff);
    }
  return FileVersion(path);
}

} // namespace

std::string HostVersionText(const char *program, const char *version) {
  AlsaLibrary(); // (not named where it is not installed)
  Mpg123Library();
  std::vector<std::string> loaded;
  dl_iterate_phdr(Collect, &loaded);
  std::string text = std::string(program) + " " + version + "\n";
  for (const Known &k : kKnown)
    for (const std::string &path : loaded)
      if (BaseName(path).rfind(k.file, 0) == 0) {
        text.append("  ").append(k.name).append(" ").append(VersionOf(k, path));
        text.append("  ").append(std::filesystem::path(path).lexically_normal().string());
        text.append("\n");
        break;
      }
  // What a run loads only when it uses it is not in the map yet.
  text += "  (the container writer's libavformat and libavcodec load with the first container\n"
          "  named, the camera's libavdevice with --video v4l2)\n";
  return text;
}
