/*
 * video_source.h - the pictures of --video: a moving test picture, a
 * clapperboard's black and white frames, or a camera through libavdevice,
 * each as a 4:2:0 planar YUV picture of the run's size.
 *
 *   testsrc            a moving test picture: colour bars that slide one
 *                      column a frame, and a white square that crosses the
 *                      picture every 25 frames;
 *   clap[:every=S]     black frames, and white ones at every multiple of S
 *                      seconds (default 10, 0.1 to 3600) since recording
 *                      started: the frame whose capture time is the first
 *                      at or after the multiple;
 *   v4l2[:DEVICE]      a Video4Linux2 camera (default /dev/video0), its
 *                      pictures scaled to the run's size.
 */
#ifndef QUINDEL_CAPTURE_VIDEO_SOURCE_H
#define QUINDEL_CAPTURE_VIDEO_SOURCE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class VideoKind { kTestSource, kClap, kCamera };

struct VideoChoice {
  VideoKind kind = VideoKind::kTestSource;
  double clapEverySeconds = 10.0;
  std::string device = "/dev/video0";
};

/* Does path name a container (.mpg, .ts, .mkv, .mp4 in any case), as the
 * multiplexer reads its extension? */
bool IsContainerPath(const std::string &path);
/* Does it name Matroska (.mkv), whose video takes any frame rate? */
bool IsMatroskaPath(const std::string &path);
/* Does it name a container whose video takes any frame rate (.mkv, .mp4)? */
bool TakesAnyFrameRate(const std::string &path);
/* -o: a container's name, or the plain stream's (.mp2, .mpa or no
 * extension); false with a usage message listing them for any other. */
bool CheckOutputName(const std::string &path, std::string *error);

/* --fps: 1 to 60 frames a second, or the NTSC rates 23.976, 29.97 and
 * 59.94 (24000, 30000 and 60000 / 1001); false with a usage message. */
bool ParseFrameRate(const std::string &text, uint32_t *fps, uint32_t *denominator,
                    std::string *error);
/* The rate as a user writes it: "25", "29.97". */
std::string FrameRateText(uint32_t fps, uint32_t denominator);
/* Is it one of MPEG-2 video's rates (24, 25, 30, 50, 60, and the three
 * NTSC ones)? */
bool IsMpeg2FrameRate(uint32_t fps, uint32_t denominator);

/* --video; false with a usage message in *error. */
bool ParseVideoChoice(const std::string &text, VideoChoice *choice, std::string *error);
/* --video-size WxH: even numbers from 16 to 4096. */
bool ParseVideoSize(const std::string &text, uint32_t *width, uint32_t *height, std::string *error);

/* One picture: Y, then Cb and Cr at half the size each way. */
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;
  std::vector<uint8_t> bars; // the test picture's rows, computed at its first frame
  void Resize(uint32_t w, uint32_t h);
  void Fill(uint8_t luma, uint8_t blue, uint8_t red);
};

/* The test picture of frame n: each row of the bars is computed once
 * (twice as wide as the picture) and frame n copies it from column n, so
 * that a frame costs a copy of the picture. */
void DrawTestPicture(Picture *picture, uint64_t n);

/* Is the frame captured at atNs (since recording started) the clap of a
 * multiple of everyNs, the frame before having been captured at
 * previousNs (negative for none)? */
bool IsClapFrame(int64_t atNs, int64_t previousNs, int64_t everyNs);

/* A camera: opened, then read one picture at a time. */
class Camera {
public:
  virtual ~Camera() = default;
  /* The next picture, scaled into *picture (waits for it); false when the
   * camera fails (*error says why). */
  virtual bool Read(Picture *picture, std::string *error) = 0;
};
/* Opens the camera at device for pictures of width x height at fps /
 * fpsDenominator a second;
 * null with *error when there is none. A read waiting for a picture gives
 * up (false) once *stop is set. */
std::unique_ptr<Camera> OpenCamera(const std::string &device, uint32_t width, uint32_t height,
                                   uint32_t fps, uint32_t fpsDenominator,
                                   const std::atomic<bool> *stop, std::string *error);

#endif
