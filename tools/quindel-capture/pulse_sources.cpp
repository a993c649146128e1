/*
 * pulse_sources.cpp - listing a PulseAudio server's sources with their
 * descriptions (the asynchronous API of libpulse on a main loop of its own,
 * run until the server has answered both questions). libpulse is loaded
 * at the first use (pulse_library.h); without it there is no source to
 * list and no server to answer.
 */
#include "pulse_sources.h"

#include <chrono>

#include "platform/posix/wavein/pulse_library.h"

namespace {

struct Listing {
  std::string defaultName;
  std::string lines;
  int pending = 0; // answers still awaited
};

void OnServerInfo(pa_context *, const pa_server_info *info, void *data) {
  auto *l = static_cast<Listing *>(data);
  if (info != nullptr && info->default_source_name != nullptr)
    l->defaultName = info->default_source_name;
  --l->pending;
}

void OnSource(pa_context *, const pa_source_info *info, int eol, void *data) {
  auto *l = static_cast<Listing *>(data);
  if (eol != 0) {
    --l->pending;
    return;
  }
  if (info != nullptr && info->name != nullptr)
    l->lines += "  pulse:" + std::string(info->name) + "  " +
                (info->description ? info->description : "") + "\n";
}

} // namespace

std::string PulseSourceLines() {
  const PulseFunctions *pa = PulseLibrary();
  if (pa == nullptr)
    return "";
  pa_mainloop *loop = pa->mainloop_new();
  if (loop == nullptr)
    return "";
  pa_context *context = pa->context_new(pa->mainloop_get_api(loop), "quindel-capture");
  Listing l;
  bool asked = false, done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (context != nullptr &&
      pa->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (!done && std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa->context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state))
        break;
      if (state == PA_CONTEXT_READY && !asked) {
        asked = true;
        l.pending = 2;
        pa_operation *a = pa->context_get_server_info(context, OnServerInfo, &l);
        pa_operation *b = pa->context_get_source_info_list(context, OnSource, &l);
        if (a)
          pa->operation_unref(a);
        if (b)
          pa->operation_unref(b);
      }
      if (asked && l.pending <= 0) {
        done = true;
        break;
      }
      if (pa->mainloop_prepare(loop, 50000) < 0 || pa->mainloop_poll(loop) < 0 ||
          pa->mainloop_dispatch(loop) < 0)
        break;
    }
  }
  if (context != nullptr) {
    pa->context_disconnect(context);
    pa->context_unref(context);
  }
  pa->mainloop_free(loop);
  if (!done)
    return "";
  return "  pulse  the default source (" + l.defaultName + ")\n" + l.lines;
}

bool PulseServerAnswers() {
  const PulseFunctions *pa = PulseLibrary();
  if (pa == nullptr)
    return false;
  pa_mainloop *loop = pa->mainloop_new();
  if (loop == nullptr)
    return false;
  pa_context *context = pa->context_new(pa->mainloop_get_api(loop), "quindel-capture");
  bool ready = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (context != nullptr &&
      pa->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa->context_get_state(context);
      if (state == PA_CONTEXT_READY)
        ready = true;
      if (ready || !PA_CONTEXT_IS_GOOD(state))
        break;
      if (pa->mainloop_prepare(loop, 50000) < 0 || pa->mainloop_poll(loop) < 0 ||
          pa->mainloop_dispatch(loop) < 0)
        break;
    }
  }
  if (context != nullptr) {
    pa->context_disconnect(context);
    pa->context_unref(context);
  }
  pa->mainloop_free(loop);
  return ready;
}
