# The Debian packages, made by `make package` (cpack -G DEB in a Release
# build configured for the prefix /usr), one per install component of
# cmake/QuindelInstall.cmake:
#   libquindel0      the libraries and the silent-frame files
#   libquindel-dev   the headers, the unversioned links, pkg-config and the
#                    CMake package, the example host
#   quindel-capture  the command, its manual page, its completion, the README
# Files are stripped; the outside libraries each package needs come from
# dpkg-shlibdeps, and the packages depend on each other at the same version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quindel)
set(CPACK_PACKAGE_VENDOR "The Quindel developers")
set(CPACK_PACKAGE_CONTACT "The Quindel developers <quindel@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Audio capture to MPEG-1 Layer II, kept in step with the clock")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev command)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The command and the companions link libquindel0's libraries: dpkg-shlibdeps
# finds them in the build tree, and the packages depend on libquindel0 by
# name and version instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquindel0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The PulseAudio client library is loaded only when a run uses a PulseAudio
# device (dpkg-shlibdeps cannot see it): without it such a device fails to
# open in one line and the rest works.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS libpulse0)
# ALSA's library, too, is loaded only when a run uses an ALSA device or the
# playback's sound device; the sound card is what the library is for, so
# the package depends on it (at the version of the newest function used,
# snd_pcm_avail), ahead of what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libasound2 (>= 1.0.18)")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Quindel: audio capture to MPEG-1 Layer II, kept in step with the clock
 Records stereo 16-bit PCM at 44100 Hz from a sound card or a capture card,
 keeps the sample count in step with the wall clock by inserting or dropping
 single samples and hands MPEG-1 Layer II frames, with silent frames where
 time must be covered, to a multiplexer. This package holds the library, its
 platform and companion libraries and the silent-frame files.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquindel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Quindel: headers and build files
 The headers of the Quindel capture library (quindel.h, quindel_platform.h,
 quindel_mux.h), its pkg-config files (quindel, quindel-mux), its CMake
 package (find_package(Quindel)) and the example host minimal_host.c.")

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME quindel-capture)
set(CPACK_COMPONENT_COMMAND_DEPENDS runtime)
# The status line's level meter loads libmpg123 (mpg123_param2: 1.28.0);
# without it the status line shows no levels.
set(CPACK_DEBIAN_COMMAND_PACKAGE_RECOMMENDS "libmpg123-0 (>= 1.28.0)")
set(CPACK_COMPONENT_COMMAND_DESCRIPTION
  "Quindel: the capture command
 quindel-capture drives the Quindel library as a capture application does,
 from a sound card, a capture card or the built-in test devices, and writes
 the multiplexer stream, the dump file, the diagnostic log and a report of
 the sync error. With its manual page and bash completion.")

include(CPack)
