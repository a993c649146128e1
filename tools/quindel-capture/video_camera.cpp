/*
 * video_camera.cpp - a Video4Linux2 camera through libavdevice: its
 * pictures decoded by libavcodec and scaled by libswscale to the run's
 * size in 4:2:0 planar YUV.
 */

#include "video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

namespace {

// Opens a camera, decodes its packets and scales each picture to the run's size. OpenCamera calls
// Open once and hands out the camera only if that succeeded. Each Read then takes a picture from
// the decoder, feeding it packets until one is ready, and Scale writes it into the caller's
// Picture, whose planes must already have the size given to Open. The libraries' objects are
// members, so the destructor also cleans up after an Open that stopped halfway.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class V4l2Camera : public Camera {
public:
  // These calls accept null pointers, so members that Open never reached need no test.
  ~V4l2Camera() override {
    sws_freeContext(scale_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&input_);
  }

  bool Open(const std::string &device, uint32_t width, uint32_t height, uint32_t fps,
            uint32_t fpsDenominator, const std::atomic<bool> *stop, std::string *error) {
    width_ = width;
    height_ = height;
    avdevice_register_all();
    const AVInputFormat *v4l2 = av_find_input_format("video4linux2");
    if (!v4l2) {
      *error = "this build of libavdevice has no Video4Linux2 input";
      return false;
    }
    // Allocated here rather than by avformat_open_input, so that the interrupt callback is in
    // place before the opening, which can itself wait for the device.
    input_ = avformat_alloc_context();
    if (!input_) {
      *error = "no memory for the camera";
      return false;
    }
    // A read that waits for a picture ends when the run stops.
    input_->interrupt_callback.callback = [](void *flag) {
      return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
    };
    // The context keeps this pointer, so the flag must outlive the camera. The cast just fits the
    // untyped field; the callback does no more than load the flag.
    input_->interrupt_callback.opaque = const_cast<std::atomic<bool> *>(stop);
    AVDictionary *options = nullptr;
    // A fraction keeps rates such as 30000/1001 exact.
    const std::string rate = std::to_string(fps) + "/" + std::to_string(fpsDenominator);
    av_dict_set(&options, "framerate", rate.c_str(), 0);
    // On failure this call frees the context and sets input_ to null, so the destructor does not
    // free it again.
    const int opened = avformat_open_input(&input_, device.c_str(), v4l2, &options);
    av_dict_free(&options);
    if (opened < 0) {
      *error = "no camera at " + device + " (" + AvError(opened) + ")";
      return false;
    }
    const int best = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0) {
      *error = device + " gives no pictures";
      return false;
    }
    stream_ = best;
    const AVCodecParameters *par = input_->streams[best]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
    // A missing decoder leaves codec_ null, which the joint check below reports with the other
    // failures.
    codec_ = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_ || avcodec_parameters_to_context(codec_, par) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0) {
      *error = "cannot decode the pictures of " + device;
      return false;
    }
    return true;
  }

  bool Read(Picture *picture, std::string *error) override {
    for (;;) {
      // The decoder is asked first, since one packet may have left more than one picture in it.
      // EAGAIN means that it needs another packet; any other error ends the reading.
      const int got = avcodec_receive_frame(codec_, frame_);
      if (got == 0)
        return Scale(picture, error);
      if (got != AVERROR(EAGAIN)) {
        *error = "the camera's pictures cannot be decoded (" + AvError(got) + ")";
        return false;
      }
      const int read = av_read_frame(input_, packet_);
      // A stop during the wait also arrives here as an error. VideoFeed::Run looks at its stop
      // flag to tell that from a real failure.
      if (read < 0) {
        *error = "the camera stopped (" + AvError(read) + ")";
        return false;
      }
      // Packets of other streams are passed over, but must be released like the rest before
      // packet_ is used again.
      if (packet_->stream_index == stream_)
        avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
  }

private:
  bool Scale(Picture *p, std::string *error) {
    // Returns the same context while the camera's size and format stay the same, and builds a new
    // one when they change.
    scale_ = sws_getCachedContext(scale_, frame_->width, frame_->height,
                                  static_cast<AVPixelFormat>(frame_->format),
                                  static_cast<int>(width_), static_cast<int>(height_),
                                  AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale_) {
      *error = "the camera's pictures cannot be scaled";
      return false;
    }
    // The rows lie close together as Picture::Resize lays them out: a width of 640 gives strides
    // of 640, 320 and 320. The planes must be that large, as sws_scale is given no buffer sizes.
    uint8_t *planes[4] = {p->y.data(), p->cb.data(), p->cr.data(), nullptr};
    const int strides[4] = {static_cast<int>(width_), static_cast<int>(width_ / 2),
                            static_cast<int>(width_ / 2), 0};
    sws_scale(scale_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    av_frame_unref(frame_);
    return true;
  }

  uint32_t width_ = 0, height_ = 0;
  AVFormatContext *input_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVPacket *packet_ = nullptr;
  SwsContext *scale_ = nullptr;
  int stream_ = -1;
};

} // namespace

std::unique_ptr<Camera> OpenCamera(const std::string &device, uint32_t width, uint32_t height,
                                   uint32_t fps, uint32_t fpsDenominator,
                                   const std::atomic<bool> *stop, std::string *error) {
  auto camera = std::make_unique<V4l2Camera>();
  if (!camera->Open(device, width, height, fps, fpsDenominator, stop, error))
    return nullptr;
  return camera;
}

/* The module's entry (host_modules.cpp loads this file for --video v4l2). */
extern "C" __attribute__((visibility("default")))
const decltype(&OpenCamera) quindel_capture_open_camera = &OpenCamera;
