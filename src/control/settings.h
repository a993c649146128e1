/*
 * settings.h - the nine registry settings and their reading at Open.
 */
#ifndef QUINDEL_CONTROL_SETTINGS_H
#define QUINDEL_CONTROL_SETTINGS_H

/* The settings key below HKEY_LOCAL_MACHINE when OpenParams names none. */
#define QUINDEL_DEFAULT_SETTINGS_KEY "SOFTWARE\\Tessaro\\Vantrel"

/* Reads the settings from keyPath (null: the default key) into gSettings.
 * A setting whose value is missing keeps its present value. */
void ReadAudioSettings(const char *keyPath);

#endif
