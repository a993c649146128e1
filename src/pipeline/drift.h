/*
 * drift.h - the drift controller, run once per measuring period.
 */
#ifndef QUINDEL_PIPELINE_DRIFT_H
#define QUINDEL_PIPELINE_DRIFT_H

/* C linkage: tests wrap it by this plain name at link time (-Wl,--wrap).
 * Unlike a mangled name, it stays the same when the parameters change, and
 * a rename leaves the wrapper's __real_ call unresolved: the link fails
 * instead of the wrap silently binding to nothing. */
extern "C" void CheckAudioDrift();

#endif
