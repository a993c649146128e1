/*
 * container_linux.cpp - the container output on libavformat, and its video
 * encoder on libavcodec (see mux_container.h).
 *
 * The container is made when the stream's file is named: the file is
 * created then, and the audio stream (MPEG-1 Layer II, 44100 Hz, stereo,
 * 1152 samples a frame, copied as it comes) is declared. A video stream
 * may be added until the header is written, which happens at the first
 * packet. Audio frame k is stamped k x 1152 / 44100 s after the file's
 * start: the count is trusted, as a real multiplexer trusts it. A picture
 * goes in at its slot on the frame-rate grid (frames since recording
 * started), stamped slot / rate after the moment recording started, which
 * lies after the audio frames taken before it (the start-up run).
 *
 * libavformat interleaves the packets of the two streams by time before it
 * writes them (av_interleaved_write_frame), and the I/O context is flushed
 * after every packet written, so that a write failure shows at once.
 *
 * Crash safety: what the process has handed in is in the file within
 * about a second of media time, whatever the container. Encoded pictures
 * wait here until the audio has reached their time (the sound comes in
 * buffers of half a second and more; the pictures at once), so the video
 * never runs on past the sound at the end, and a picture more than two
 * seconds ahead goes out anyway. libavformat holds a stream's packets back
 * for at most half a second while it waits for the other's
 * (max_interleave_delta), so that a video encoder that falls behind never
 * holds the audio back longer (but the program stream's muxer writes a
 * pack only once it has data of each stream: there the sound waits for
 * pictures that stop, until they come again or the file is closed). Matroska closes a cluster
 * (which it keeps in memory until then) every second; MP4 is fragmented (a fragment at every key
 * picture and at least every second, each one readable on its own); the program and transport
 * streams need nothing at the end. The index and the duration of Matroska come only with the
 * trailer.
 *
 * Threads: the video encoders use the machine's cores as the picture
 * needs them (libavcodec's slice threads for MPEG-2 and MPEG-4, libx264's
 * sliced threads with zerolatency), so that a picture leaves the encoder
 * in the call that took it and the calling thread waits for it a fraction
 * of a frame; a small picture keeps to one thread.
 *
 * Allocation. An audio frame's bytes go into a buffer from a pool that
 * keeps its buffers for reuse; the packet record is one, reused. But
 * libavformat takes a list entry for every packet it holds back to
 * interleave, and frees it when the packet is written: one allocation per
 * audio frame in steady state, which its API gives no way to avoid short
 * of writing without interleaving (av_write_frame), which the program
 * stream muxer does not support for two streams fed from two threads.
 *
 * Logging: libav's messages below errors are silenced at the first
 * container, unless the host has set a level of its own.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <deque>
#include <iterator>
#include <thread>

#include "mux_container.h"
#include "platform/audio_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace mux {

struct Container {
  ContainerFormat kind = ContainerFormat::kPlain;
  AVFormatContext *format = nullptr;
  AVStream *audio = nullptr;
  AVStream *video = nullptr;
  AVBufferPool *pool = nullptr; // audio frames' bytes
  AVPacket *packet = nullptr;   // the audio frame being written
  bool started = false;         // the header has been written (or tried)
  bool failed = false;          // a write failed
  int error = 0;                // libavformat's first error, once failed
  struct Held {
    AVPacket *packet;
    int64_t slot; // its place on the grid
  };
  std::deque<Held> held;        // encoded pictures waiting for the audio
  int64_t lastWrittenSlot = -1; // of the last picture written
  int64_t audioFrames = 0;      // audio frames written
  bool hasStart = false;        // MarkRecordingStart was called
  int64_t startFrames = 0;      // audio frames taken before recording started
  int64_t startUs = 0;          // recording's start on the host's clock
};

struct VideoEncoder {
  AVCodecContext *codec = nullptr;
  AVFrame *frame = nullptr;   // the picture handed to the encoder
  AVPacket *packet = nullptr; // the packet taken from it
  AVRational rate{0, 1};      // frames a second
};

namespace {

constexpr int kAudioRate = kSampleRate;
constexpr int kPoolBytes = 2048;          // above the longest Layer II frame (1728 bytes)
constexpr int64_t kInterleaveUs = 500000; // the longest a stream waits for the other
constexpr int64_t kHeldUs = 2000000;      // the furthest a picture waits for the audio

const char *MuxerName(ContainerFormat format) {
  switch (format) {
  case ContainerFormat::kProgramStream:
    // The MPEG-2 program stream as DVDs hold it ("mpeg" is MPEG-1's): each
    // group of pictures begins a pack of its own, so every key picture
    // carries its time stamp at a pack's start. The plain one ("vob") lets
    // a key picture begin inside a pack, where libavformat's reader gives
    // its time stamp to the picture before.
    return "dvd";
  case ContainerFormat::kTransportStream:
    return "mpegts";
  case ContainerFormat::kMatroska:
    return "matroska";
  case ContainerFormat::kMp4:
    return "mp4";
  case ContainerFormat::kPlain:
    break;
  }
  return nullptr;
}

/* Keeps the first failure: libavformat's result r, or the I/O error. */
bool Check(Container *c, int r) {
  if (!c->failed && (r < 0 || c->format->pb->error < 0)) {
    c->failed = true;
    c->error = r < 0 ? r : c->format->pb->error;
  }
  return !c->failed;
}

/* What each muxer needs to lose at most about a second in a crash. */
void SetMuxerOptions(ContainerFormat kind, AVDictionary **options) {
  if (kind == ContainerFormat::kMatroska)
    av_dict_set(options, "cluster_time_limit", "1000", 0); // ms
  if (kind == ContainerFormat::kMp4) {
    // delay_moov: the header waits for the first fragment, so that it can
    // say where each track starts (the pictures after the start-up run's
    // audio); without it libavformat starts every track at 0.
    av_dict_set(options, "movflags", "frag_keyframe+empty_moov+default_base_moof+delay_moov", 0);
    av_dict_set(options, "frag_duration", "1000000", 0); // us: audio alone has no key pictures
  }
}

/* The header, once: true while the container is whole. */
bool Start(Container *c) {
  if (!c->started) {
    c->started = true;
    AVDictionary *options = nullptr;
    SetMuxerOptions(c->kind, &options);
    const int r = avformat_write_header(c->format, &options);
    av_dict_free(&options);
    if (Check(c, r))
      avio_flush(c->format->pb);
    Check(c, 0);
  }
  return !c->failed;
}

bool Write(Container *c, AVPacket *packet) {
  return Check(c, av_interleaved_write_frame(c->format, packet));
}

void FreeHeld(Container *c) {
  for (Container::Held &h : c->held)
    av_packet_free(&h.packet);
  c->held.clear();
}

/* The end of the audio written so far, in the video stream's time base. */
int64_t AudioEnd(const Container *c) {
  return av_rescale_q(c->audioFrames * kFrameSamples, AVRational{1, kAudioRate},
                      c->video->time_base);
}

/* Writes the waiting pictures that begin before the audio's end, and those
 * that are too far ahead of it to wait (all of them, with flushAll). */
bool ReleaseHeld(Container *c, bool flushAll) {
  if (!c->video)
    return true;
  const int64_t end = AudioEnd(c);
  const int64_t tooFar = av_rescale_q(kHeldUs, AVRational{1, 1000000}, c->video->time_base);
  while (!c->held.empty() && !c->failed) {
    Container::Held h = c->held.front();
    if (!flushAll && h.packet->pts >= end && h.packet->pts - end < tooFar)
      break;
    c->held.pop_front();
    if (Write(c, h.packet))
      c->lastWrittenSlot = h.slot;
    av_packet_free(&h.packet);
  }
  return !c->failed;
}

void Free(Container *c) {
  if (c->format) {
    avio_closep(&c->format->pb);
    avformat_free_context(c->format);
  }
  FreeHeld(c);
  av_packet_free(&c->packet);
  av_buffer_pool_uninit(&c->pool);
  delete c;
}

bool IsMpeg2(ContainerFormat format) {
  return format == ContainerFormat::kProgramStream || format == ContainerFormat::kTransportStream;
}

const AVCodec *VideoCodecFor(ContainerFormat format) {
  if (IsMpeg2(format))
    return avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (const AVCodec *h264 = avcodec_find_encoder_by_name("libx264"))
    return h264;
  return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

/* The format's frame rate, reduced: {0, 1} when it has none. */
AVRational RateOf(const MxVideoFormat &f) {
  const int64_t divisor = f.fpsDenominator ? f.fpsDenominator : 1;
  int num = 0, den = 1;
  if (f.fps == 0 || f.fps > 60 * divisor || f.fps < divisor ||
      !av_reduce(&num, &den, f.fps, divisor, 1 << 30))
    return AVRational{0, 1};
  return AVRational{num, den};
}

/* 1 to 60 frames a second; MPEG-2 has its own eight rates. */
bool RateFits(ContainerFormat format, AVRational rate) {
  if (rate.num == 0)
    return false;
  if (!IsMpeg2(format))
    return true;
  static const AVRational kMpeg2[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                      {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  return std::any_of(std::begin(kMpeg2), std::end(kMpeg2),
                     [&](AVRational r) { return av_cmp_q(r, rate) == 0; });
}

/* The encoder's threads: one for every four million pixels a second (a
 * small picture costs more in waking threads than it gains), and as many
 * as the machine has cores (libavcodec's own choice, 0) when the picture
 * wants more. 352x288 at 25 frames a second takes one, 1920x1080 at 60
 * every core. */
int ThreadsFor(const MxVideoFormat &f, AVRational rate) {
  constexpr double kPixelsPerThread = 4e6; // a second
  const double pixels = static_cast<double>(f.width) * f.height * av_q2d(rate);
  const int wanted = static_cast<int>(std::ceil(pixels / kPixelsPerThread));
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return wanted >= cores ? 0 : std::max(1, wanted);
}

bool SizeFits(uint32_t width, uint32_t height) {
  auto fits = [](uint32_t n) { return n >= 16 && n <= 4096 && n % 2 == 0; };
  return fits(width) && fits(height);
}

} // namespace

Container *OpenContainer(const char *path, ContainerFormat format) {
  const char *muxer = MuxerName(format);
  if (!muxer)
    return nullptr;
  if (av_log_get_level() == AV_LOG_INFO)
    av_log_set_level(AV_LOG_ERROR);
  Container *c = new (std::nothrow) Container; // no exception crosses the C entry points
  if (!c)
    return nullptr;
  c->kind = format;
  if (avformat_alloc_output_context2(&c->format, nullptr, muxer, path) < 0 || !c->format) {
    c->format = nullptr;
    Free(c);
    return nullptr;
  }
  c->audio = avformat_new_stream(c->format, nullptr);
  c->packet = av_packet_alloc();
  c->pool = av_buffer_pool_init(kPoolBytes + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
  if (!c->audio || !c->packet || !c->pool || avio_open(&c->format->pb, path, AVIO_FLAG_WRITE) < 0) {
    Free(c);
    return nullptr;
  }
  AVCodecParameters *p = c->audio->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = AV_CODEC_ID_MP2;
  p->sample_rate = kAudioRate;
  av_channel_layout_default(&p->ch_layout, 2);
  p->frame_size = kFrameSamples;
  c->audio->time_base = AVRational{1, kAudioRate};
  c->format->flush_packets = 1;
  c->format->max_interleave_delta = kInterleaveUs;
  return c;
}

MxMessage AddVideoStream(Container *c, const MxVideoFormat &f, VideoEncoder **out) {
  const ContainerFormat format = c->kind;
  const AVCodec *codec = VideoCodecFor(format);
  const AVRational rate = RateOf(f);
  if (c->started || c->video || !codec || !SizeFits(f.width, f.height) || !RateFits(format, rate))
    return MX_ERR_VIDEO;
  VideoEncoder *e = new (std::nothrow) VideoEncoder;
  if (!e)
    return MX_ERR_VIDEO;
  e->rate = rate;
  AVCodecContext *cc = e->codec = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!cc || !e->frame || !e->packet) {
    FreeVideoEncoder(e);
    return MX_ERR_VIDEO;
  }
  cc->width = static_cast<int>(f.width);
  cc->height = static_cast<int>(f.height);
  cc->time_base = av_inv_q(rate);
  cc->framerate = rate;
  cc->pix_fmt = AV_PIX_FMT_YUV420P;
  cc->gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(rate)))); // a key frame a second
  cc->max_b_frames = 0; // pictures leave the encoder in order, at once
  cc->thread_count = ThreadsFor(f, rate);
  cc->thread_type = FF_THREAD_SLICE; // no frame threads: they hold pictures back
  cc->bit_rate = std::max<int64_t>(
      200000, av_rescale(int64_t{f.width} * f.height, rate.num, int64_t{rate.den} * 4));
  if (std::strcmp(codec->name, "libx264") == 0) {
    av_opt_set(cc->priv_data, "preset", "veryfast", 0);
    av_opt_set(cc->priv_data, "tune", "zerolatency", 0);
  }
  if (c->format->oformat->flags & AVFMT_GLOBALHEADER)
    cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  e->frame->format = AV_PIX_FMT_YUV420P;
  e->frame->width = cc->width;
  e->frame->height = cc->height;
  AVStream *stream = nullptr;
  if (avcodec_open2(cc, codec, nullptr) < 0 || av_frame_get_buffer(e->frame, 0) < 0 ||
      !(stream = avformat_new_stream(c->format, nullptr)) ||
      avcodec_parameters_from_context(stream->codecpar, cc) < 0) {
    FreeVideoEncoder(e);
    return MX_ERR_VIDEO;
  }
  stream->time_base = AVRational{1, 90000};
  stream->avg_frame_rate = cc->framerate;
  c->video = stream;
  *out = e;
  return MX_OK;
}

bool WriteAudioFrame(Container *c, const uint8_t *bytes, uint32_t count) {
  if (!Start(c))
    return false;
  AVPacket *p = c->packet;
  const int size = static_cast<int>(count);
  AVBufferRef *buffer = count <= kPoolBytes ? av_buffer_pool_get(c->pool)
                                            : av_buffer_alloc(size + AV_INPUT_BUFFER_PADDING_SIZE);
  if (!buffer) {
    c->failed = true;
    return false;
  }
  std::memcpy(buffer->data, bytes, count);
  std::memset(buffer->data + count, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  p->buf = buffer;
  p->data = buffer->data;
  p->size = size;
  p->stream_index = c->audio->index;
  const AVRational samples{1, kAudioRate};
  p->pts = p->dts = av_rescale_q(c->audioFrames * kFrameSamples, samples, c->audio->time_base);
  p->duration = av_rescale_q(kFrameSamples, samples, c->audio->time_base);
  p->flags = AV_PKT_FLAG_KEY;
  ++c->audioFrames;
  return Write(c, p) && ReleaseHeld(c, false);
}

void MarkRecordingStart(Container *c, int64_t startUs) {
  c->hasStart = true;
  c->startFrames = c->audioFrames;
  c->startUs = startUs;
}

int64_t VideoSlot(Container *c, const VideoEncoder *e, int64_t captureUs) {
  if (!c->hasStart || captureUs < c->startUs)
    return -1;
  return av_rescale(captureUs - c->startUs, e->rate.num, int64_t{e->rate.den} * 1000000);
}

bool EncodeVideoFrame(VideoEncoder *e, const MxVideoFrame &f, int64_t slot) {
  AVFrame *frame = e->frame;
  if (av_frame_make_writable(frame) < 0)
    return false;
  for (int i = 0; i < 3; ++i) {
    const int width = i == 0 ? frame->width : frame->width / 2;
    const int height = i == 0 ? frame->height : frame->height / 2;
    av_image_copy_plane(frame->data[i], frame->linesize[i], f.planes[i], f.strides[i], width,
                        height);
  }
  frame->pts = slot;
  return avcodec_send_frame(e->codec, frame) >= 0;
}

bool WriteVideoPackets(Container *c, VideoEncoder *e) {
  if (!Start(c))
    return false;
  const int64_t offset =
      av_rescale_q(c->startFrames * kFrameSamples, AVRational{1, kAudioRate}, c->video->time_base);
  for (;;) {
    const int r = avcodec_receive_packet(e->codec, e->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
      return true;
    if (r < 0) {
      c->failed = true;
      return false;
    }
    AVPacket *p = av_packet_alloc();
    if (!p) {
      c->failed = true;
      c->error = AVERROR(ENOMEM);
      return false;
    }
    av_packet_move_ref(p, e->packet);
    const int64_t slot = p->pts; // the picture's, in the encoder's frame times
    av_packet_rescale_ts(p, e->codec->time_base, c->video->time_base);
    p->pts += offset;
    p->dts += offset;
    p->stream_index = c->video->index;
    c->held.push_back({p, slot});
    if (!ReleaseHeld(c, false))
      return false;
  }
}

bool CloseContainer(Container *c, VideoEncoder *e, VideoEnd *videoEnd) {
  *videoEnd = VideoEnd{};
  bool ok = Start(c);
  if (ok && e && c->video) {
    avcodec_send_frame(e->codec, nullptr);
    ok = WriteVideoPackets(c, e);
  }
  // The pictures that begin before the last audio frame ends; the rest
  // would make the video run on past the sound. With no audio at all, the
  // video is all there is.
  if (ok && c->video && c->audioFrames > 0) {
    const int64_t end = AudioEnd(c);
    while (!c->held.empty() && c->held.back().packet->pts >= end) {
      av_packet_free(&c->held.back().packet);
      c->held.pop_back();
      ++videoEnd->leftOut;
    }
  }
  ok = ok && ReleaseHeld(c, true);
  videoEnd->lastSlot = c->lastWrittenSlot;
  ok = ok && Check(c, av_write_trailer(c->format));
  ok = avio_closep(&c->format->pb) == 0 && ok;
  Free(c);
  return ok;
}

void DescribeContainerFailure(const Container *c, char *text, size_t size) {
  if (size == 0)
    return;
  text[0] = '\0';
  if (c->failed && c->error < 0)
    av_strerror(c->error, text, size);
  else if (c->failed)
    std::snprintf(text, size, "the container could not be written");
}

void FreeVideoEncoder(VideoEncoder *e) {
  if (!e)
    return;
  avcodec_free_context(&e->codec);
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  delete e;
}

} // namespace mux

/* The module's table (container_module.h): what libquindel_mux.so
 * forwards to once it has loaded this file. */
#include "container_module.h"

extern "C" __attribute__((visibility("default")))
const mux::ContainerTable quindel_mux_container_table = {
    sizeof(mux::ContainerTable),
#define QUINDEL_CONTAINER_ENTRY(name, params, args) &mux::name,
    QUINDEL_CONTAINER_FUNCTIONS(QUINDEL_CONTAINER_ENTRY)
#undef QUINDEL_CONTAINER_ENTRY
};
