/*
 * device_values.h - the device options' values: what --device, --card and
 * --playback accept (the values of QUINDEL_WAVEIN, QUINDEL_CARD and
 * QUINDEL_PLAYBACK), checked before a run so that a typing error is a
 * usage error and not a failed start.
 */
#ifndef QUINDEL_CAPTURE_DEVICE_VALUES_H
#define QUINDEL_CAPTURE_DEVICE_VALUES_H

#include <optional>
#include <string>

/* The synthetic tone of "tone[:HZ][,ppm=P]". */
struct ToneValue {
  double hz = 440.0; // the wave input's default tone
  int ppm = 0;       // sample clock against the clock it is paced by
};

/* The clapperboard of "clap[:every=S][,ppm=P][,latency=MS]". */
struct ClapValue {
  double everySeconds = 10.0; // 0.1 to 3600
  int ppm = 0;                // |P| <= 100000
  int latencyMs = 0;          // 0 to 10000: the card's first sample this late
};

/* --device: "alsa[:NAME]", "pulse[:SOURCE]", "tone[:HZ][,ppm=P]" (0 < HZ <= 20000,
 * |P| <= 100000), "wav:PATH" or "clap[:every=S][,ppm=P][,latency=MS]". */
bool CheckDeviceValue(const std::string &value, std::string *error);
/* The wave input's device of a run: --device, else QUINDEL_WAVEIN, else
 * what fallback gives (the build's default device), asked only then: it may
 * ask a sound server, and so load its client library. */
std::string WaveInDeviceValue(const std::optional<std::string> &option, std::string (*fallback)());
/* True for ALSA's values, "alsa" and "alsa:NAME" (devices and outputs). */
bool IsAlsaValue(const std::string &value);

/* True when value is a tone; then *tone holds it. */
bool ParseToneValue(const std::string &value, ToneValue *tone);
/* True when value is a clapperboard; then *clap holds it. */
bool ParseClapValue(const std::string &value, ClapValue *clap);

/* --card: comma-separated items "tone", "tone:HZ", "wav:PATH", "ppm=P",
 * "fail-add=N". */
bool CheckCardValue(const std::string &value, std::string *error);

/* --playback: "alsa[:NAME]", "null" or "wav:PATH". */
bool CheckPlaybackValue(const std::string &value, std::string *error);
/* True for outputs that do not run on the real clock ("null", "wav:..."). */
bool IsPlaybackSynthetic(const std::string &value);

/* --list-devices: the lines ("  VALUE  what it is\n") of the built-in
 * capture devices, of the capture card's items (with their heading) and of
 * the built-in playback outputs; simulated: those the simulation runs. */
std::string SyntheticCaptureLines(bool simulated);
std::string CaptureCardLines(bool simulated);
std::string SyntheticPlaybackLines(bool simulated);

#endif
