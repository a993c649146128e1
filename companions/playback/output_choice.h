/*
 * output_choice.h - reading the output's name from QUINDEL_PLAYBACK.
 */
#ifndef QUINDEL_PLAYBACK_OUTPUT_CHOICE_H
#define QUINDEL_PLAYBACK_OUTPUT_CHOICE_H

enum class OutputName { kDefault, kNull, kWav, kDevice, kUnknown };

struct OutputChoice {
  OutputName name = OutputName::kDefault;
  const char *argument = ""; // the device name ("default" when none) or the WAV path
};

/* value: the variable's text, or null when it is not set. The argument
 * points into value (or at a constant). */
OutputChoice ParseOutputChoice(const char *value);

#endif
