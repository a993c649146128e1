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
 * started), stamped slot / fps after the moment recording started, which
 * lies after the audio frames taken before it (the start-up run).
 *
 * libavformat interleaves the packets of the two streams by time before it
 * writes them (av_interleaved_write_frame), and the I/O context is flushed
 * after every packet written, so that a write failure shows at once.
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
#include <cstring>
#include <new>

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
  int64_t audioFrames = 0;      // audio frames written
  bool hasStart = false;        // MarkRecordingStart was called
  int64_t startFrames = 0;      // audio frames taken before recording started
  int64_t startUs = 0;          // recording's start on the host's clock
};

struct VideoEncoder {
  AVCodecContext *codec = nullptr;
  AVFrame *frame = nullptr;   // the picture handed to the encoder
  AVPacket *packet = nullptr; // the packet taken from it
  uint32_t fps = 0;
  int64_t lastSlot = -1;
};

namespace {

constexpr int kAudioRate = kSampleRate;
constexpr int kPoolBytes = 2048; // above the longest Layer II frame (1728 bytes)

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
  case ContainerFormat::kPlain:
    break;
  }
  return nullptr;
}

/* The header, once: true while the container is whole. */
bool Start(Container *c) {
  if (!c->started) {
    c->started = true;
    if (avformat_write_header(c->format, nullptr) < 0)
      c->failed = true;
    else {
      avio_flush(c->format->pb);
      c->failed = c->format->pb->error < 0;
    }
  }
  return !c->failed;
}

bool Write(Container *c, AVPacket *packet) {
  if (av_interleaved_write_frame(c->format, packet) < 0 || c->format->pb->error < 0)
    c->failed = true;
  return !c->failed;
}

void Free(Container *c) {
  if (c->format) {
    avio_closep(&c->format->pb);
    avformat_free_context(c->format);
  }
  av_packet_free(&c->packet);
  av_buffer_pool_uninit(&c->pool);
  delete c;
}

const AVCodec *VideoCodecFor(ContainerFormat format) {
  if (format != ContainerFormat::kMatroska)
    return avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (const AVCodec *h264 = avcodec_find_encoder_by_name("libx264"))
    return h264;
  return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

bool RateFits(ContainerFormat format, uint32_t fps) {
  if (fps < 1 || fps > 60)
    return false;
  if (format == ContainerFormat::kMatroska)
    return true;
  return fps == 24 || fps == 25 || fps == 30 || fps == 50 || fps == 60;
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
  return c;
}

MxMessage AddVideoStream(Container *c, const MxVideoFormat &f, VideoEncoder **out) {
  const ContainerFormat format = c->kind;
  const AVCodec *codec = VideoCodecFor(format);
  if (c->started || c->video || !codec || !SizeFits(f.width, f.height) || !RateFits(format, f.fps))
    return MX_ERR_VIDEO;
  VideoEncoder *e = new (std::nothrow) VideoEncoder;
  if (!e)
    return MX_ERR_VIDEO;
  e->fps = f.fps;
  AVCodecContext *cc = e->codec = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!cc || !e->frame || !e->packet) {
    FreeVideoEncoder(e);
    return MX_ERR_VIDEO;
  }
  cc->width = static_cast<int>(f.width);
  cc->height = static_cast<int>(f.height);
  cc->time_base = AVRational{1, static_cast<int>(f.fps)};
  cc->framerate = AVRational{static_cast<int>(f.fps), 1};
  cc->pix_fmt = AV_PIX_FMT_YUV420P;
  cc->gop_size = static_cast<int>(f.fps); // a key frame every second
  cc->max_b_frames = 0;                   // pictures leave the encoder in order, at once
  cc->thread_count = 1;
  cc->bit_rate = std::max<int64_t>(200000, int64_t{f.width} * f.height * f.fps / 4);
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
  return Write(c, p);
}

void MarkRecordingStart(Container *c, int64_t startUs) {
  c->hasStart = true;
  c->startFrames = c->audioFrames;
  c->startUs = startUs;
}

int64_t VideoSlot(Container *c, const VideoEncoder *e, int64_t captureUs) {
  if (!c->hasStart || captureUs < c->startUs)
    return -1;
  const int64_t slot = av_rescale(captureUs - c->startUs, e->fps, 1000000);
  return slot > e->lastSlot ? slot : -1;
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
  e->lastSlot = slot;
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
    AVPacket *p = e->packet;
    av_packet_rescale_ts(p, e->codec->time_base, c->video->time_base);
    p->pts += offset;
    p->dts += offset;
    p->stream_index = c->video->index;
    if (!Write(c, p))
      return false;
  }
}

bool CloseContainer(Container *c, VideoEncoder *e) {
  bool ok = Start(c);
  if (ok && e && c->video) {
    avcodec_send_frame(e->codec, nullptr);
    ok = WriteVideoPackets(c, e);
  }
  ok = ok && av_write_trailer(c->format) == 0;
  ok = avio_closep(&c->format->pb) == 0 && ok;
  Free(c);
  return ok;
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
