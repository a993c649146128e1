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

/* Connects a context to the user's server (never starting one) and runs
 * its main loop for at most two seconds, asking step(context) each time
 * round while the context is ready, until step says it has what it wanted:
 * true then; false when there is no library, no server or no answer in
 * time. */
template <typename Step> bool RunReadyContext(Step step) {
  const PulseFunctions *pa = PulseLibrary();
  if (pa == nullptr)
    return false;
  pa_mainloop *loop = pa->mainloop_new();
  if (loop == nullptr)
    return false;
  pa_context *context = pa->context_new(pa->mainloop_get_api(loop), "quindel-capture");
  bool done = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  if (context != nullptr &&
      pa->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa->context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state))
        break;
      if (state == PA_CONTEXT_READY && step(pa, context)) {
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
  return done;
}

} // namespace

std::string PulseSourceLines() {
  Listing l;
  bool asked = false;
  const bool answered = RunReadyContext([&](const PulseFunctions *pa, pa_context *context) {
    if (!asked) {
      asked = true;
      l.pending = 2;
      pa_operation *a = pa->context_get_server_info(context, OnServerInfo, &l);
      pa_operation *b = pa->context_get_source_info_list(context, OnSource, &l);
      if (a)
        pa->operation_unref(a);
      if (b)
        pa->operation_unref(b);
    }
    return l.pending <= 0;
  });
  if (!answered)
    return "";
  return "  pulse  the default source (" + l.defaultName + ")\n" + l.lines;
}

bool PulseServerAnswers() {
  return RunReadyContext([](const PulseFunctions *, pa_context *) { return true; });
}
