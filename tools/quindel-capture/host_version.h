/*
 * host_version.h - what --version prints: the command's version, then each
 * outside library the process has loaded (the Quindel library, twolame,
 * ALSA's libasound, libav*, libmpg123...) with its version and file.
 */
#ifndef QUINDEL_CAPTURE_HOST_VERSION_H
#define QUINDEL_CAPTURE_HOST_VERSION_H

#include <string>

std::string HostVersionText(const char *program, const char *version);

#endif
