/*
 * drift.h - the drift controller, run once per measuring period.
 */
#ifndef QUINDEL_PIPELINE_DRIFT_H
#define QUINDEL_PIPELINE_DRIFT_H

void CheckAudioDrift();

#endif
