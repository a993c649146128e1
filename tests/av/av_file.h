/*
 * av_file.h - what a recorded A/V file holds, read back with libavformat
 * and decoded with libavcodec: its container and streams, the audio
 * packets as stored, and the clapperboard's marks (white frames found by
 * their luma, bursts found by their energy) with the offset of each clap.
 */
#ifndef QUINDEL_TESTS_AV_AV_FILE_H
#define QUINDEL_TESTS_AV_AV_FILE_H

#include <cstdint>
#include <string>
#include <vector>

struct AvFile {
  bool opened = false;
  std::string format;     // libavformat's name for the container
  std::string audioCodec; // of the first audio stream, or empty
  std::string videoCodec; // of the first video stream, or empty
  int audioStreams = 0, videoStreams = 0;
  std::vector<std::vector<uint8_t>> audioPackets; // as stored, in order
  std::vector<double> audioPacketSeconds;         // each one's time stamp
  std::vector<double> audioPacketDurations;       // and its duration, as a reader sees it
  std::vector<double> videoFrameSeconds;          // each decoded picture's time
  std::vector<double> whiteFrames;                // onsets of white pictures (luma above half)
  std::vector<double> burstOnsets;                // onsets of loud audio after silence
};

/* Reads the file; with decode, decodes both streams and finds the marks. */
AvFile ReadAvFile(const std::string &path, bool decode);

/* Sample frames between a sample going into twolame and coming out of
 * libavcodec's Layer II decoder (the two filter banks). */
constexpr int kCodecDelaySamples = 481;

struct Clap {
  double videoSeconds = 0; // the white frame
  double audioSeconds = 0; // the burst's onset, less the codec's delay
  double OffsetMs() const { return (audioSeconds - videoSeconds) * 1000; }
};
/* Each burst paired with the white frame nearest to it (within half of
 * every seconds); bursts without one are left out. */
std::vector<Clap> PairClaps(const AvFile &file, double everySeconds);

#endif
