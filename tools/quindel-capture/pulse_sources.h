/*
 * pulse_sources.h - the PulseAudio (or PipeWire) sources a server offers,
 * for --list-devices.
 */
#ifndef QUINDEL_CAPTURE_PULSE_SOURCES_H
#define QUINDEL_CAPTURE_PULSE_SOURCES_H

#include <string>

/* One line per source, "  pulse:NAME  DESCRIPTION", after a line for the
 * default source, "  pulse  the default source (NAME)"; empty when no
 * server answers within a second or two (none is started). */
std::string PulseSourceLines();

/* True when a PulseAudio server answers (none is started). */
bool PulseServerAnswers();

#endif
