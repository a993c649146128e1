/*
 * av_file.cpp - reading an A/V file back (see av_file.h).
 *
 * A picture is white when its mean luma is above 128 (the clapperboard's
 * are 16 and 235); a white picture after a dark one is an onset. A burst's
 * onset is the first sample of the left channel at or above 0.15 of full
 * scale (0.3 of the burst's amplitude) after at least a second below it.
 * Times are the streams' own time stamps, in seconds of the file.
 */
#include "av_file.h"

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double kLoud = 0.15;
constexpr double kQuietBefore = 1.0;

double MeanLuma(const AVFrame *f) {
  double sum = 0;
  for (int y = 0; y < f->height; ++y) {
    const uint8_t *row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x)
      sum += row[x];
  }
  return sum / (static_cast<double>(f->width) * f->height);
}

/* Channel 0's sample i, in full scale units. */
double SampleAt(const AVFrame *f, int i) {
  switch (f->format) {
  case AV_SAMPLE_FMT_S16P:
    return reinterpret_cast<const int16_t *>(f->data[0])[i] / 32768.0;
  case AV_SAMPLE_FMT_S16:
    return reinterpret_cast<const int16_t *>(f->data[0])[i * f->ch_layout.nb_channels] / 32768.0;
  case AV_SAMPLE_FMT_FLTP:
    return reinterpret_cast<const float *>(f->data[0])[i];
  case AV_SAMPLE_FMT_FLT:
    return reinterpret_cast<const float *>(f->data[0])[i * f->ch_layout.nb_channels];
  default:
    return 0;
  }
}

struct Decoder {
  AVCodecContext *codec = nullptr;
  AVRational timeBase{1, 1};
  double next = 0; // the time the next frame would have
  ~Decoder() { avcodec_free_context(&codec); }
  bool Open(const AVStream *s) {
    const AVCodec *c = avcodec_find_decoder(s->codecpar->codec_id);
    codec = c ? avcodec_alloc_context3(c) : nullptr;
    timeBase = s->time_base;
    return codec && avcodec_parameters_to_context(codec, s->codecpar) >= 0 &&
           avcodec_open2(codec, c, nullptr) >= 0;
  }
};

struct Marks {
  bool lastWhite = false;
  double lastLoud = -1e9;
  void Picture(AvFile *file, const AVFrame *f, double t) {
    file->videoFrameSeconds.push_back(t);
    const bool white = MeanLuma(f) > 128;
    if (white && !lastWhite)
      file->whiteFrames.push_back(t);
    lastWhite = white;
  }
  void Sound(AvFile *file, const AVFrame *f, double t) {
    for (int i = 0; i < f->nb_samples; ++i) {
      if (std::fabs(SampleAt(f, i)) < kLoud)
        continue;
      const double at = t + static_cast<double>(i) / f->sample_rate;
      if (at - lastLoud >= kQuietBefore)
        file->burstOnsets.push_back(at);
      lastLoud = at;
    }
  }
};

/* A frame's time is the time stamp its packet carried. A frame without one
 * follows the one before by its duration, as a player places it: a program
 * stream carries a time stamp only for the first picture that begins in
 * each of its packets, and libavformat's guess for the others
 * (best_effort_timestamp, from decoding times it reconstructs) can be a
 * picture off for a while. */
void Drain(Decoder &d, AVFrame *frame, AvFile *file, Marks *marks, bool video) {
  while (avcodec_receive_frame(d.codec, frame) == 0) {
    double t = static_cast<double>(frame->pts) * av_q2d(d.timeBase);
    if (frame->pts == AV_NOPTS_VALUE)
      t = d.next;
    d.next = t + (video ? av_q2d(av_inv_q(d.codec->framerate))
                        : static_cast<double>(frame->nb_samples) / frame->sample_rate);
    if (video)
      marks->Picture(file, frame, t);
    else
      marks->Sound(file, frame, t);
    av_frame_unref(frame);
  }
}

} // namespace

AvFile ReadAvFile(const std::string &path, bool decode) {
  av_log_set_level(AV_LOG_ERROR);
  AvFile file;
  AVFormatContext *in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0)
    return file;
  if (avformat_find_stream_info(in, nullptr) < 0) {
    avformat_close_input(&in);
    return file;
  }
  file.opened = true;
  file.format = in->iformat->name;
  int audio = -1, video = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters *p = in->streams[i]->codecpar;
    if (p->codec_type == AVMEDIA_TYPE_AUDIO && file.audioStreams++ == 0) {
      audio = static_cast<int>(i);
      file.audioCodec = avcodec_get_name(p->codec_id);
    } else if (p->codec_type == AVMEDIA_TYPE_VIDEO && file.videoStreams++ == 0) {
      video = static_cast<int>(i);
      file.videoCodec = avcodec_get_name(p->codec_id);
    }
  }
  Decoder audioDecoder, videoDecoder;
  if (decode) {
    decode = (audio < 0 || audioDecoder.Open(in->streams[audio])) &&
             (video < 0 || videoDecoder.Open(in->streams[video]));
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  Marks marks;
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == audio) {
      file.audioPackets.emplace_back(packet->data, packet->data + packet->size);
      file.audioPacketSeconds.push_back(static_cast<double>(packet->pts) *
                                        av_q2d(in->streams[audio]->time_base));
      file.audioPacketDurations.push_back(static_cast<double>(packet->duration) *
                                          av_q2d(in->streams[audio]->time_base));
      if (decode && avcodec_send_packet(audioDecoder.codec, packet) >= 0)
        Drain(audioDecoder, frame, &file, &marks, false);
    } else if (packet->stream_index == video && decode) {
      if (avcodec_send_packet(videoDecoder.codec, packet) >= 0)
        Drain(videoDecoder, frame, &file, &marks, true);
    }
    av_packet_unref(packet);
  }
  if (decode) {
    if (audio >= 0 && avcodec_send_packet(audioDecoder.codec, nullptr) >= 0)
      Drain(audioDecoder, frame, &file, &marks, false);
    if (video >= 0 && avcodec_send_packet(videoDecoder.codec, nullptr) >= 0)
      Drain(videoDecoder, frame, &file, &marks, true);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&in);
  return file;
}

std::vector<Clap> PairClaps(const AvFile &file, double everySeconds) {
  std::vector<Clap> claps;
  for (double onset : file.burstOnsets) {
    const double audio = onset - kCodecDelaySamples / 44100.0;
    double best = -1, bestDistance = everySeconds / 2;
    for (double white : file.whiteFrames)
      if (std::fabs(white - audio) < bestDistance) {
        best = white;
        bestDistance = std::fabs(white - audio);
      }
    if (best >= 0)
      claps.push_back({best, audio});
  }
  return claps;
}
