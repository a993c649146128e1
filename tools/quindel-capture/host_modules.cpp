/*
 * host_modules.cpp - the command's parts that need large libraries, loaded
 * only when a run uses them: the camera (--video v4l2: libavdevice,
 * libavcodec, libswscale) from "quindel-capture-camera.so" and the PNG
 * report (librsvg, cairo) from "quindel-capture-png.so", both in the
 * executable's own folder (build/bin, or lib/quindel/ where it is
 * installed). So an audio-only capture maps none of them.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "sync_report_svg.h"
#include "video_source.h"

namespace {

/* The entry named symbol of the module file in the executable's folder:
 * the address of the module's pointer to it, or null with *error. */
const void *ModuleEntry(const char *file, const char *symbol, std::string *error) {
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = file;
  if (length > 0) {
    const std::string self(exe, static_cast<size_t>(length));
    path = self.substr(0, self.rfind('/') + 1) + file;
  }
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    *error = std::string("cannot load ") + path + " (" + dlerror() + ")";
    return nullptr;
  }
  const void *entry = dlsym(module, symbol);
  if (!entry)
    *error = path + " has no " + symbol;
  return entry;
}

} // namespace

std::unique_ptr<Camera> OpenCamera(const std::string &device, uint32_t width, uint32_t height,
                                   uint32_t fps, uint32_t fpsDenominator,
                                   const std::atomic<bool> *stop, std::string *error) {
  const auto *open = static_cast<const decltype(&OpenCamera) *>(
      ModuleEntry("quindel-capture-camera.so", "quindel_capture_open_camera", error));
  return open ? (*open)(device, width, height, fps, fpsDenominator, stop, error) : nullptr;
}

bool WriteReportPng(const std::string &svg, const std::string &path, std::string *error) {
  const auto *write = static_cast<const decltype(&WriteReportPng) *>(
      ModuleEntry("quindel-capture-png.so", "quindel_capture_write_png", error));
  return write && (*write)(svg, path, error);
}
