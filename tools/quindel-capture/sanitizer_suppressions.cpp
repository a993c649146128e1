/*
 * sanitizer_suppressions.cpp - what the sanitizer builds of the command
 * are told about the outside libraries it loads (the functions are read
 * by the sanitizers' runtime only; other builds never call them).
 *
 * Leaks: fontconfig, which draws the report's text for librsvg, keeps its
 * caches until the process ends, by design; libsrt, which libavformat
 * loads with the container module, keeps a block it takes as it loads.
 * Races: the PulseAudio client libraries (ALSA's pulse plugin, opened by
 * --list-devices and the monitor's check), fontconfig and GLib are not
 * built for the thread sanitizer, which then misreads their own locking.
 */
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libsrt\n";
}

extern "C" const char *__tsan_default_suppressions() {
  return "race:libpulsecommon\n"
         "race:libpulse.so\n"
         "race:libasound_module_pcm_pulse\n"
         "race:libfontconfig.so\n"
         "race:libglib-2.0.so\n";
}
