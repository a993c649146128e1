/*
 * quality_encode.cpp - encodes a PCM file the way the quality benchmark
 * asks, and reports the CPU time the encoding took.
 *
 * Usage: quality_encode IN.raw OUT.mp2 KBPS ENCODER [joint] [crc]
 *   IN.raw   interleaved stereo 16-bit little-endian PCM at 44100 Hz; a
 *            last partial frame is filled with zeros
 *   ENCODER  speed:N          the encoder library (ENCODER_Open and
 *                             ENCODER_EncodeFrame) at speed N
 *            model:M[,quick:C] libtwolame with the library's own settings
 *                             (padding, mono at the single-channel rates,
 *                             the flags) and psychoacoustic model M; with
 *                             quick:C the model runs on one frame in C only
 *
 * Prints one line: "cpu SECONDS frames N", SECONDS being the process CPU
 * time of the encoding loop alone (reading and writing the files are left
 * out), so that the benchmark can set encoders side by side.
 */
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <twolame.h>

#include "encoder_settings.h"
#include "extern/encoder.h"
#include "platform/audio_format.h"

namespace {

constexpr int kFrameBytes = kPcmFrameBytes;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool ReadAll(const char *path, std::vector<uint8_t> *bytes) {
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr)
    return false;
  uint8_t block[1 << 16];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0)
    bytes->insert(bytes->end(), block, block + n);
  std::fclose(f);
  bytes->resize((bytes->size() + kFrameBytes - 1) / kFrameBytes * kFrameBytes, 0);
  return true;
}

struct Job {
  int kbps = 128;
  uint32_t flags = 0;
  int speed = -1; // >= 0: through the encoder library
  int model = 3;
  int quickCount = 0; // 0: the model runs on every frame
};

/* Through the encoder library's own five operations. */
bool EncodeWithLibrary(const Job &job, const std::vector<uint8_t> &pcm, std::vector<uint8_t> *out,
                       double *cpu) {
  ENCODER_Init();
  ENCODER_SetSpeed(job.speed);
  if (ENCODER_Open(EncoderParams{0, "abc", job.kbps, job.flags, 2}) != 0)
    return false;
  uint8_t area[ENCODER_OUTPUT_AREA_BYTES];
  EncoderOutput output{area, 0};
  std::vector<uint8_t> stream;
  stream.reserve(pcm.size());
  const double start = CpuSeconds();
  for (size_t at = 0; at < pcm.size(); at += kFrameBytes) {
    if (ENCODER_EncodeFrame(pcm.data() + at, &output) <= 0)
      return false;
    stream.insert(stream.end(), area, area + output.iEncOutSize);
  }
  *cpu = CpuSeconds() - start;
  ENCODER_Close();
  *out = std::move(stream);
  return true;
}

/* libtwolame directly, set up as the encoder library sets it up. */
bool EncodeWithTwolame(const Job &job, const std::vector<uint8_t> &pcm, std::vector<uint8_t> *out,
                       double *cpu) {
  const RateLayout layout = LayoutForBitRate(job.kbps);
  if (layout == RateLayout::kUnsupported)
    return false;
  twolame_options *encoder = twolame_init();
  TWOLAME_MPEG_mode mode = TWOLAME_STEREO;
  if (layout == RateLayout::kMono)
    mode = TWOLAME_MONO;
  else if ((job.flags & ENCODER_PARAM_JOINT_STEREO) != 0)
    mode = TWOLAME_JOINT_STEREO;
  twolame_set_verbosity(encoder, 0);
  twolame_set_num_channels(encoder, 2);
  twolame_set_in_samplerate(encoder, kSampleRate);
  twolame_set_out_samplerate(encoder, kSampleRate);
  twolame_set_version(encoder, TWOLAME_MPEG1);
  twolame_set_bitrate(encoder, job.kbps);
  twolame_set_mode(encoder, mode);
  twolame_set_padding(encoder, TWOLAME_PAD_ALL);
  twolame_set_error_protection(encoder, (job.flags & ENCODER_PARAM_CRC) != 0);
  twolame_set_psymodel(encoder, job.model);
  if (job.quickCount > 0) {
    twolame_set_quick_mode(encoder, 1);
    twolame_set_quick_count(encoder, job.quickCount);
  }
  if (twolame_init_params(encoder) != 0) {
    twolame_close(&encoder);
    return false;
  }
  std::vector<short> samples(2 * kFrameSamples);
  std::vector<unsigned char> area(2 * ENCODER_OUTPUT_AREA_BYTES);
  std::vector<uint8_t> stream;
  stream.reserve(pcm.size());
  bool ok = true;
  const double start = CpuSeconds();
  for (size_t at = 0; ok && at < pcm.size(); at += kFrameBytes) {
    for (int i = 0; i < 2 * kFrameSamples; ++i)
      samples[i] =
          static_cast<short>(static_cast<uint16_t>(pcm[at + 2 * i] | pcm[at + 2 * i + 1] << 8));
    const int bytes = twolame_encode_buffer_interleaved(encoder, samples.data(), kFrameSamples,
                                                        area.data(), static_cast<int>(area.size()));
    ok = bytes > 0;
    if (ok)
      stream.insert(stream.end(), area.data(), area.data() + bytes);
  }
  *cpu = CpuSeconds() - start;
  twolame_close(&encoder);
  *out = std::move(stream);
  return ok;
}

bool ParseEncoder(const std::string &text, Job *job) {
  if (text.rfind("speed:", 0) == 0) {
    job->speed = std::atoi(text.c_str() + 6);
    return job->speed >= 0;
  }
  if (text.rfind("model:", 0) != 0)
    return false;
  job->model = std::atoi(text.c_str() + 6);
  const size_t quick = text.find(",quick:");
  if (quick != std::string::npos)
    job->quickCount = std::atoi(text.c_str() + quick + 7);
  return job->model >= -1 && job->model <= 4;
}

} // namespace

int main(int argc, char **argv) {
  Job job;
  if (argc < 5 || !ParseEncoder(argv[4], &job)) {
    std::fprintf(stderr, "usage: %s IN.raw OUT.mp2 KBPS speed:N|model:M[,quick:C] [joint] [crc]\n",
                 argv[0]);
    return 2;
  }
  job.kbps = std::atoi(argv[3]);
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "joint") == 0)
      job.flags |= ENCODER_PARAM_JOINT_STEREO;
    else if (std::strcmp(argv[i], "crc") == 0)
      job.flags |= ENCODER_PARAM_CRC;
    else
      return 2;
  }
  std::vector<uint8_t> pcm;
  if (!ReadAll(argv[1], &pcm)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::vector<uint8_t> stream;
  double cpu = 0;
  const bool ok = job.speed >= 0 ? EncodeWithLibrary(job, pcm, &stream, &cpu)
                                 : EncodeWithTwolame(job, pcm, &stream, &cpu);
  if (!ok) {
    std::fprintf(stderr, "%s: the encoder refused %s at %d kbit/s\n", argv[0], argv[4], job.kbps);
    return 1;
  }
  FILE *f = std::fopen(argv[2], "wb");
  if (f == nullptr || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  std::printf("cpu %.6f frames %zu\n", cpu, pcm.size() / kFrameBytes);
  return 0;
}
