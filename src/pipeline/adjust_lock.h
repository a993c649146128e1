/*
 * adjust_lock.h - the lock around every change of the pending sample
 * adjustment (_iAdjustSamples).
 *
 * The host may raise or lower the pending adjustment at any time: before the
 * first Open, after a failed Open, after Close. The lock therefore does not
 * follow Open and Close: it is initialised once, on first use (thread-safe),
 * and never deleted while the library is loaded. Open only makes sure it
 * exists; Close leaves it alone.
 */
#ifndef QUINDEL_PIPELINE_ADJUST_LOCK_H
#define QUINDEL_PIPELINE_ADJUST_LOCK_H

/* Enter and leave _csAdjustSamples; safe at any time. No other lock may be
 * taken while it is held. */
void AdjustLockEnter();
void AdjustLockLeave();

/* Initialises the lock if it is not yet (Open calls it). */
void AdjustLockEnsure();

#endif
