/*
 * bench_realtime_parts.cpp - the measurements of bench-realtime that no
 * outside tool makes:
 *
 *   run [--stdin-tone SECONDS,AMPLITUDE] OUT -- COMMAND ARGS...
 *       runs COMMAND and writes to OUT one line, "user sys maxrss_kb
 *       voluntary involuntary wall libav mapped anon_kb file_kb": its CPU
 *       seconds, peak resident set, context switches (getrusage of the
 *       child and every child it waited for: all their threads, the
 *       figures /proc/PID/status gives thread by thread), wall seconds;
 *       and, read every 200 ms from /proc/PID/maps and /proc/PID/status,
 *       whether a libav* library was mapped, how many shared objects
 *       were, and the largest anonymous and file-backed resident sets;
 *       then "card_cpu card_voluntary": the CPU seconds and voluntary
 *       switches of the simulated capture card's own thread (named
 *       "quindel-card"), from /proc/PID/task/TID/schedstat and status at
 *       the last look before it ended (at most 200 ms of its run unseen),
 *       so that what the stand-in for the card's hardware costs can be
 *       told from what the library and the host cost. With --stdin-tone its
 *       standard input is a 1 kHz tone (s16le stereo 44100 Hz) written by
 *       this process, so that the tone's making is not counted.
 *   encode PCMFILE
 *       the CPU seconds libtwolame alone takes for the file (s16le stereo
 *       44100 Hz) with the library's settings at speed 0: 128 kbit/s,
 *       stereo, padding, psychoacoustic model 3.
 *   sources SECONDS
 *       the CPU seconds the tone and clap sources take to make SECONDS of
 *       audio, a 92160-byte header at a time: "tone clap".
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <twolame.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/wavein/wavein_device.h"

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double Seconds(const timeval &t) {
  return t.tv_sec + t.tv_usec / 1e6;
}

/* One second of a 1 kHz tone (a whole number of periods), stereo. */
std::vector<int16_t> ToneSecond(double amplitude) {
  std::vector<int16_t> pcm(44100 * 2);
  for (int i = 0; i < 44100; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * i / 44100)));
  return pcm;
}

/* The largest anonymous and file-backed resident sets seen (kB). */
struct Resident {
  long anon = 0;
  long file = 0;
};

void ReadResident(pid_t pid, Resident *most) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long kb = 0;
  while (std::getline(status, line)) {
    if (std::sscanf(line.c_str(), "RssAnon: %ld", &kb) == 1)
      most->anon = std::max(most->anon, kb);
    else if (std::sscanf(line.c_str(), "RssFile: %ld", &kb) == 1)
      most->file = std::max(most->file, kb);
  }
}

/* The latest CPU nanoseconds and voluntary switches of every thread of pid
 * named name, by thread id. */
struct ThreadUse {
  long long ns = 0;
  long voluntary = 0;
};

void ReadNamedThreads(pid_t pid, const std::string &name, std::map<long, ThreadUse> *seen) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  if (!dir)
    return;
  while (const dirent *entry = readdir(dir)) {
    const long tid = std::atol(entry->d_name);
    if (tid <= 0)
      continue;
    const std::string base = tasks + "/" + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != name)
      continue;
    ThreadUse use;
    if (!(std::ifstream(base + "/schedstat") >> use.ns))
      continue;
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line))
      std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &use.voluntary);
    (*seen)[tid] = use;
  }
  closedir(dir);
}

/* The shared objects in the process's map, into seen. */
void ReadMaps(pid_t pid, std::set<std::string> *seen) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      seen->insert(line.substr(slash));
  }
}

int Run(int argc, char **argv) {
  int i = 2;
  long toneSeconds = 0;
  double toneAmplitude = 16384;
  if (i < argc && std::strcmp(argv[i], "--stdin-tone") == 0 && i + 1 < argc) {
    if (std::sscanf(argv[i + 1], "%ld,%lf", &toneSeconds, &toneAmplitude) < 1)
      return 2;
    i += 2;
  }
  if (i + 2 >= argc || std::strcmp(argv[i + 1], "--") != 0)
    return 2;
  const char *out = argv[i];
  char **command = argv + i + 2;
  int feed[2] = {-1, -1};
  if (toneSeconds > 0 && pipe(feed) != 0)
    return 1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0)
    return 1;
  if (pid == 0) {
    if (feed[0] >= 0) {
      dup2(feed[0], 0);
      close(feed[0]);
      close(feed[1]);
    }
    execvp(command[0], command);
    std::perror(command[0]);
    _exit(127);
  }
  std::thread writer;
  if (feed[1] >= 0) {
    close(feed[0]);
    signal(SIGPIPE, SIG_IGN);
    writer = std::thread([fd = feed[1], toneSeconds, toneAmplitude] {
      const std::vector<int16_t> second = ToneSecond(toneAmplitude);
      for (long s = 0; s < toneSeconds; ++s) {
        const auto *p = reinterpret_cast<const char *>(second.data());
        size_t left = second.size() * 2;
        while (left > 0) {
          const ssize_t n = write(fd, p, left);
          if (n <= 0) {
            close(fd);
            return;
          }
          p += n;
          left -= static_cast<size_t>(n);
        }
      }
      close(fd);
    });
  }
  std::set<std::string> mapped;
  std::map<long, ThreadUse> card;
  Resident resident;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid)
      break;
    if (done < 0)
      return 1;
    ReadMaps(pid, &mapped);
    ReadResident(pid, &resident);
    ReadNamedThreads(pid, "quindel-card", &card);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (writer.joinable())
    writer.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool libav = false;
  for (const std::string &path : mapped)
    libav = libav || path.find("/libav") != std::string::npos;
  FILE *f = std::fopen(out, "w");
  if (!f)
    return 1;
  ThreadUse cardUse;
  for (const auto &[tid, use] : card) {
    cardUse.ns += use.ns;
    cardUse.voluntary += use.voluntary;
  }
  std::fprintf(f, "%.4f %.4f %ld %ld %ld %.3f %d %zu %ld %ld %.4f %ld\n", Seconds(usage.ru_utime),
               Seconds(usage.ru_stime), usage.ru_maxrss, usage.ru_nvcsw, usage.ru_nivcsw, wall,
               libav ? 1 : 0, mapped.size(), resident.anon, resident.file, cardUse.ns / 1e9,
               cardUse.voluntary);
  std::fclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Encode(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 4)
    return 1;
  twolame_options *opts = twolame_init();
  twolame_set_num_channels(opts, 2);
  twolame_set_in_samplerate(opts, 44100);
  twolame_set_out_samplerate(opts, 44100);
  twolame_set_bitrate(opts, 128);
  twolame_set_mode(opts, TWOLAME_STEREO);
  twolame_set_padding(opts, TWOLAME_PAD_ALL);
  twolame_set_psymodel(opts, 3);
  if (twolame_init_params(opts) != 0)
    return 1;
  const auto *pcm = reinterpret_cast<const short *>(bytes.data());
  const size_t frames = bytes.size() / 4;
  std::vector<unsigned char> mp2(8192);
  size_t written = 0;
  const double before = ProcessCpuSeconds();
  for (size_t at = 0; at + 1152 <= frames; at += 1152) {
    const int n = twolame_encode_buffer_interleaved(opts, pcm + 2 * at, 1152, mp2.data(),
                                                    static_cast<int>(mp2.size()));
    if (n < 0)
      return 1;
    written += static_cast<size_t>(n);
  }
  const double cpu = ProcessCpuSeconds() - before;
  twolame_close(&opts);
  std::printf("%.4f %zu\n", cpu, written);
  return 0;
}

/* CPU seconds the source takes for seconds of audio, a header at a time. */
double TimeSource(WaveSourceKind kind, double seconds) {
  WaveSource source;
  source.config.kind = kind;
  source.config.toneHz = 1000;
  source.config.clapEverySeconds = 1;
  source.format = PlatWaveFormat{PLAT_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  source.clock.rate = 44100;
  PacedClockStart(&source.clock);
  source.clock.elapsedMs = static_cast<uint64_t>(seconds * 1000) + 1000; // all of it due
  std::vector<uint8_t> header(92160);
  const auto total = static_cast<uint64_t>(seconds * 44100);
  uint64_t made = 0;
  const double before = ProcessCpuSeconds();
  while (made < total) {
    const int32_t n = SourceRead(&source, header.data(), 23040);
    if (n <= 0)
      break;
    made += static_cast<uint64_t>(n);
  }
  const double cpu = ProcessCpuSeconds() - before;
  volatile uint8_t sink = header[100];
  (void)sink;
  return cpu;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0)
    return Run(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "encode") == 0)
    return Encode(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sources") == 0) {
    const double seconds = std::atof(argv[2]);
    const double tone = TimeSource(WaveSourceKind::Tone, seconds);
    const double clap = TimeSource(WaveSourceKind::Clap, seconds);
    std::printf("%.5f %.5f\n", tone, clap);
    return 0;
  }
  std::fprintf(stderr, "usage: bench_realtime_parts run [--stdin-tone S,A] OUT -- COMMAND...\n"
                       "       bench_realtime_parts encode PCMFILE\n"
                       "       bench_realtime_parts sources SECONDS\n");
  return 2;
}
