/*
 * capture_stop.h - the one call from the pipeline up to the capture
 * control: ending the running capture after a failure.
 *
 * Delivery calls it when the multiplexer refuses a frame; the capture
 * control (control/stop_entries.cpp) implements it, and the export
 * QUINDEL_ErrorStopWaitEvent is the same stop asked for by the host. The
 * lower layers know only this declaration, not the worker or its messages.
 */
#ifndef QUINDEL_BASE_CAPTURE_STOP_H
#define QUINDEL_BASE_CAPTURE_STOP_H

/* Marks the capture as ended by an error and asks for its stop: in
 * sound-card mode the worker's stop sequence (one stop message per
 * capture), in driver mode the stop event that ends the wait loop. Safe on
 * any thread, also while StartCapture is starting the source. */
void RequestErrorStop();

#endif
