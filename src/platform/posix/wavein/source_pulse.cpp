/*
 * source_pulse.cpp - a PulseAudio source as the source, on libpulse: the
 * server's default source or a named one ("pulse:NAME", for instance an
 * output's monitor "SINK.monitor"). PipeWire's PulseAudio server speaks the
 * same protocol, so this reaches PipeWire too.
 *
 * How it works. The source keeps its own main loop (pa_mainloop), which only
 * the device's thread runs, inside a read: a read waits for the loop at most
 * kWaitMs, so the device thread serves stop and reset requests between two
 * reads however long the server keeps silent. The record stream is
 * connected at the open, corked; the start uncorks it and the stop corks and
 * flushes it. A read copies from the fragment the stream hands out
 * (pa_stream_peek) and lets it go (pa_stream_drop) once it has been copied
 * whole; a hole in the stream reads as silence.
 *
 * Failures. A server that does not answer, or a source that does not exist,
 * makes the open fail with one line on standard error. A server that goes
 * away while recording (it crashed, was ended, its socket closed) fails the
 * context or the stream: the read then answers -1, the failure for good
 * that the device reports (wavein_thread.cpp). Without libpulse
 * (pulse_library.h) a "pulse" device does not open, and the default device
 * is ALSA's, as when no server answers.
 */
#include <cstring>

#include "platform/posix/wavein/pulse_library.h"
#include "platform/posix/wavein/wavein_device.h"

namespace {

constexpr int kWaitMs = 50;           // longest wait for data in one read
constexpr uint32_t kConnectMs = 3000; // for the server and the stream to answer
constexpr uint32_t kFragmentMs = 20;  // the fragments the server sends

struct Pulse {
  const PulseFunctions *pa = nullptr; // libpulse
  pa_mainloop *loop = nullptr;
  pa_context *context = nullptr;
  pa_stream *stream = nullptr;
  const uint8_t *peek = nullptr; // the fragment being copied (null: a hole)
  size_t peekBytes = 0;          // its length
  size_t peekOffset = 0;         // what has been copied of it
  bool peeking = false;          // a fragment is held (to be dropped)
};

Pulse *P(WaveSource *source) {
  return static_cast<Pulse *>(source->pulse);
}

/* One turn of the loop, waiting at most timeoutMs for something to do. */
bool Iterate(Pulse *p, int timeoutMs) {
  const PulseFunctions *pa = p->pa;
  if (pa->mainloop_prepare(p->loop, timeoutMs * 1000) < 0)
    return false;
  if (pa->mainloop_poll(p->loop) < 0)
    return false;
  return pa->mainloop_dispatch(p->loop) >= 0;
}

bool ContextGood(Pulse *p) {
  const PulseFunctions *pa = p->pa;
  return p->context != nullptr && pa->context_get_state(p->context) == PA_CONTEXT_READY;
}

bool StreamGood(Pulse *p) {
  const PulseFunctions *pa = p->pa;
  return ContextGood(p) && p->stream != nullptr &&
         pa->stream_get_state(p->stream) == PA_STREAM_READY;
}

/* Runs the loop until the context and (when there is one) the stream are
 * ready or have failed, at most kConnectMs. */
bool WaitReady(Pulse *p) {
  const PulseFunctions *pa = p->pa;
  const uint32_t start = PlatGetTickCount();
  for (;;) {
    const pa_context_state_t c = pa->context_get_state(p->context);
    if (!PA_CONTEXT_IS_GOOD(c))
      return false;
    if (c == PA_CONTEXT_READY) {
      if (p->stream == nullptr)
        return true;
      const pa_stream_state_t s = pa->stream_get_state(p->stream);
      if (!PA_STREAM_IS_GOOD(s))
        return false;
      if (s == PA_STREAM_READY)
        return true;
    }
    if (PlatGetTickCount() - start >= kConnectMs || !Iterate(p, kWaitMs))
      return false;
  }
}

void Release(Pulse *p) {
  const PulseFunctions *pa = p->pa;
  if (p->stream != nullptr) {
    if (p->peeking)
      pa->stream_drop(p->stream);
    pa->stream_disconnect(p->stream);
    pa->stream_unref(p->stream);
  }
  if (p->context != nullptr) {
    pa->context_disconnect(p->context);
    pa->context_unref(p->context);
  }
  if (p->loop != nullptr)
    pa->mainloop_free(p->loop);
  delete p;
}

void Send(Pulse *p, pa_operation *op) {
  if (op != nullptr)
    p->pa->operation_unref(op);
}

/* Lets the fragment being copied go. */
void DropFragment(Pulse *p) {
  const PulseFunctions *pa = p->pa;
  if (p->peeking)
    pa->stream_drop(p->stream);
  p->peeking = false;
  p->peek = nullptr;
  p->peekBytes = p->peekOffset = 0;
}

} // namespace

bool PulseServerAnswers() {
  Pulse p;
  p.pa = PulseLibrary();
  const PulseFunctions *pa = p.pa;
  if (pa == nullptr)
    return false;
  p.loop = pa->mainloop_new();
  if (p.loop == nullptr)
    return false;
  p.context = pa->context_new(pa->mainloop_get_api(p.loop), "quindel");
  bool answers = p.context != nullptr &&
                 pa->context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                 WaitReady(&p);
  if (p.context != nullptr) {
    pa->context_disconnect(p.context);
    pa->context_unref(p.context);
  }
  pa->mainloop_free(p.loop);
  return answers;
}

uint32_t PulseOpen(WaveSource *source) {
  const char *name = source->config.name[0] != '\0' ? source->config.name : nullptr;
  const char *missing = nullptr;
  const PulseFunctions *pa = PulseLibrary(&missing);
  if (pa == nullptr) {
    WaveInWarn("PulseAudio cannot be used without its client library: %s", missing);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  auto *p = new (std::nothrow) Pulse;
  if (p == nullptr)
    return PLAT_MMSYSERR_NOMEM;
  p->pa = pa;
  p->loop = pa->mainloop_new();
  if (p->loop != nullptr)
    p->context = pa->context_new(pa->mainloop_get_api(p->loop), "quindel");
  if (p->context == nullptr ||
      pa->context_connect(p->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      !WaitReady(p)) {
    WaveInWarn("no PulseAudio server answers (PULSE_SERVER, or the user's own server)");
    Release(p);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = source->format.nSamplesPerSec;
  spec.channels = static_cast<uint8_t>(source->format.nChannels);
  p->stream = pa->stream_new(p->context, "capture", &spec, nullptr);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(pa->usec_to_bytes(kFragmentMs * 1000, &spec));
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (p->stream == nullptr || pa->stream_connect_record(p->stream, name, &attr, flags) < 0 ||
      !WaitReady(p)) {
    const int err = pa->context_errno(p->context);
    if (err == PA_ERR_NOENTITY)
      WaveInWarn("no PulseAudio source \"%s\" (quindel-capture --list-devices names them)",
                 name ? name : "(default)");
    else
      WaveInWarn("cannot record from PulseAudio source \"%s\": %s", name ? name : "(default)",
                 pa->strerror(err));
    Release(p);
    return PLAT_MMSYSERR_BADDEVICEID;
  }
  source->pulse = p;
  return PLAT_MMSYSERR_NOERROR;
}

void PulseStart(WaveSource *source) {
  Pulse *p = P(source);
  const PulseFunctions *pa = p->pa;
  Send(p, pa->stream_flush(p->stream, nullptr, nullptr));
  Send(p, pa->stream_cork(p->stream, 0, nullptr, nullptr));
  Iterate(p, 0);
}

void PulseStop(WaveSource *source) {
  Pulse *p = P(source);
  const PulseFunctions *pa = p->pa;
  DropFragment(p);
  Send(p, pa->stream_cork(p->stream, 1, nullptr, nullptr));
  Send(p, pa->stream_flush(p->stream, nullptr, nullptr));
  Iterate(p, 0);
}

int32_t PulseRead(WaveSource *source, uint8_t *out, uint32_t maxFrames) {
  Pulse *p = P(source);
  const PulseFunctions *pa = p->pa;
  const size_t frameBytes = source->format.nBlockAlign;
  for (int turn = 0; turn < 2; ++turn) {
    if (!StreamGood(p)) {
      WaveInWarn("the PulseAudio server went away: %s",
                 pa->strerror(pa->context_errno(p->context)));
      return -1;
    }
    if (!p->peeking && pa->stream_readable_size(p->stream) > 0) {
      const void *data = nullptr;
      size_t bytes = 0;
      if (pa->stream_peek(p->stream, &data, &bytes) < 0)
        return -1;
      if (bytes > 0) {
        p->peeking = true;
        p->peek = static_cast<const uint8_t *>(data);
        p->peekBytes = bytes - bytes % frameBytes;
        p->peekOffset = 0;
      }
    }
    if (p->peeking) {
      const size_t left = p->peekBytes - p->peekOffset;
      size_t copy = static_cast<size_t>(maxFrames) * frameBytes;
      if (copy > left)
        copy = left;
      if (p->peek != nullptr)
        std::memcpy(out, p->peek + p->peekOffset, copy);
      else
        std::memset(out, 0, copy); // a hole: silence
      p->peekOffset += copy;
      if (p->peekOffset >= p->peekBytes)
        DropFragment(p);
      if (copy > 0)
        return static_cast<int32_t>(copy / frameBytes);
    }
    if (turn == 0 && !Iterate(p, kWaitMs))
      return -1;
  }
  return 0;
}

void PulseClose(WaveSource *source) {
  if (source->pulse != nullptr)
    Release(P(source));
  source->pulse = nullptr;
}
