/*
 * capture_state.h - the library's single process-wide state.
 *
 * All state of every subsystem lives in one CaptureState, gState, with the
 * settings beside it in gSettings. Each group below is owned by one
 * subsystem; the comment on a field says who writes it where threads meet.
 *
 * Threads: host threads (the exports), the worker thread (message loop and,
 * in driver mode, the wait loop) and the wave-input callback thread. Every
 * value that two of them share is a std::atomic: relaxed where a plain
 * aligned 32-bit value is enough (flags, counts, chunk size), release and
 * acquire for the completed-header ring. Values touched by one thread only,
 * or ordered by thread creation and the calling order, stay plain.
 */
#ifndef QUINDEL_STATE_CAPTURE_STATE_H
#define QUINDEL_STATE_CAPTURE_STATE_H

#include <atomic>
#include <cstdint>

#include "extern/capture_card.h"
#include "extern/encoder.h"
#include "extern/mux.h"
#include "platform/audio_format.h"
#include "platform/platform.h"
#include "quindel.h"

/* Sizes of the memory blocks (the audio format: platform/audio_format.h). */
constexpr int32_t kAccumBytes = 2 * kPcmFrameBytes; // two PcmFrames
constexpr int32_t kWaveBuffers = 20;                // sound-card buffers
constexpr int32_t kWaveDataBytes = kWaveBuffers * kWaveBufferBytes;
constexpr int32_t kWaveHdrBytes = kWaveBuffers * static_cast<int32_t>(sizeof(PlatWaveHdr));
constexpr int32_t kRingSlots = 201;           // completed-header ring
constexpr int32_t kPeriodBuffers = 29;        // buffers per drift period
constexpr int32_t kMaxCaptureBuffers = 60;    // driver descriptor table
constexpr int32_t kMonitorFrames = 500;       // monitor store
constexpr int32_t kMuteFrameCapacity = 1256;  // longest silent frame: 1254
constexpr int32_t kDriverPeriodBuffers = 300; // driver buffers per drift run

/* Where the silent frame of the capture came from (_iMuteFrameSource). */
enum MuteFrameSource : int32_t {
  kMuteFrameNone = 0,    // the bit rate has no silent frame
  kMuteFrameFile = 1,    // read from the host directory's file
  kMuteFrameData = 2,    // read from the package data folder's file
  kMuteFrameBuiltIn = 3, // no file could be read: the built-in frame
};

/* A locked global memory block: known by its handle, null when absent. */
struct MemoryBlock {
  PlatHandle hMem = nullptr; // global memory handle
  void *pData = nullptr;     // locked address
};

/* One driver capture buffer's descriptor. */
struct CaptureBuffer {
  uint32_t dwSize = 0;           // requested size in bytes
  PlatHandle hMem = nullptr;     // memory block, null while not set up
  uint8_t *pData = nullptr;      // locked address; the driver writes here
  DriverOverlapped Overlapped{}; // handed to the driver; hEvent is the buffer's event
};

/* The longest sleep of the wave input's open (SoundSleep): the setting is
 * a duration the device open waits through, and a larger value (up to 49
 * days in 32 bits) would hold StartCapture with nothing able to stop it. */
constexpr uint32_t kMaxSoundSleepMs = QUINDEL_MAX_SOUND_SLEEP_MS;

/* The nine settings, named after their registry values. Each keeps the
 * value read; the uses bound what they take from it (SoundSleep to
 * kMaxSoundSleepMs, AudioBufferCount to the descriptor table). */
struct AudioSettings {
  uint32_t AudioBufferCount = 20;
  uint32_t AudioBufferSize = 9216;
  uint32_t DumpAudioData = 0;
  uint32_t FromSoundCard = 1;
  int32_t MinAudioSpeed = 0;
  uint32_t SoundSleep = 10;
  uint32_t AdjustAudio = 1;
  uint32_t PlayPCM = 1;
  uint32_t PlayPCMMethod = 0;
};

/* ---- The state, one group a subsystem ----
 *
 * Each subsystem owns one group: a struct that only it writes (the comment
 * on a field says where another thread or layer meets it). What belongs to
 * one capture sits in the group's *PerCapture part: its default member
 * initialisers are the start values, and its Reset*() stores every one of
 * them again, kept here beside the declarations (the atomics cannot be
 * assigned whole). StartCapture runs every Reset*() (ResetCapture) before
 * the source starts, so that nothing of one capture reaches the next; a new
 * per-capture field is declared with its start value and stored in the
 * reset just below it, and tests/state fails when the reset lacks it. The
 * rest of a group lives from Open to Close (or as long as the library),
 * set up and released by its owner.
 */

/* Capture control (control/, with base/'s host status and files): the
 * lifecycle, the worker, the stops, the host's variables, the dump file
 * and the log. */
struct ControlPerCapture {
  std::atomic<int32_t> _bRecord{0};              // StartParams.bRecord
  std::atomic<int32_t> _bMuxEnable{0};           // StartParams.bMuxEnable
  std::atomic<int32_t> _iSyncOffset{0};          // StartParams.iSyncOffset; drift reads
  std::atomic<int32_t> _bStopProcessing{0};      // stops set, worker reads
  std::atomic<int32_t> _bErrorStop{0};           // the stops set (RequestErrorStop), sources read
  std::atomic<int32_t> _bDumpFailed{0};          // a dump write failed: no more writes
  std::atomic<int32_t> _bEncoderOpen{0};         // driver mode: the start opened the encoder
  std::atomic<int32_t> _bSoundCardRunning{0};    // the sound-card source runs
  std::atomic<int32_t> _bDriverCaptureActive{0}; // driver capture started, wait loop not ended

  void ResetControl() {
    constexpr auto relaxed = std::memory_order_relaxed;
    _bRecord.store(0, relaxed);
    _bMuxEnable.store(0, relaxed);
    _iSyncOffset.store(0, relaxed);
    _bStopProcessing.store(0, relaxed);
    _bErrorStop.store(0, relaxed);
    _bDumpFailed.store(0, relaxed);
    _bEncoderOpen.store(0, relaxed);
    _bSoundCardRunning.store(0, relaxed);
    _bDriverCaptureActive.store(0, relaxed);
  }
};

struct ControlState : ControlPerCapture {
  std::atomic<int32_t *> _pStatus{nullptr};    // host's status variable
  std::atomic<uint32_t *> _pChannel{nullptr};  // host's channel value
  std::atomic<void *> _hDevice{nullptr};       // DyUpdataConfig may replace it
  std::atomic<uint8_t> _byMuxStream{0};        // DyUpdataConfig may replace it
  PlatHandle _hThreadDone = nullptr;           // set by the worker at its end
  PlatHandle _hStopEvent = nullptr;            // ends the driver wait loop
  std::atomic<uint32_t> _dwWorkerThreadId{0};  //
  bool _bOpen = false;                         // Open succeeded, Close not yet
  bool _bMonitorSetUp = false;                 // an Open set up the monitor, not yet released
  std::atomic<int32_t> _iWorkerPhase{0};       // WorkerPhase: who releases Open's resources
  std::atomic<int32_t> _iStopRequest{0};       // StopRequest: one stop message per capture
  std::atomic<uint32_t> _dwCaptureSerial{0};   // counts the captures begun; tags their stops
  std::atomic<int32_t> _iCaptureStatus{0};     // what this capture last wrote to the host's status
  std::atomic<int32_t> _bHostDetached{0};      // Close has returned: host variables out of reach
  std::atomic<int32_t> _iHostUsers{0};         // threads writing the host's status or event now
  std::atomic<PlatHandle> _hDumpFile{nullptr}; // host opens, worker writes/closes
  std::atomic<PlatHandle> _hLogFile{nullptr};  // written by worker and callback
  /* The ends of captures and their answers (control/lifecycle.h). */
  std::atomic<uint32_t> _dwEndedSerial{0};     // the latest capture that ended, or failed to start
  std::atomic<uint32_t> _dwSignalledSerial{0}; // the latest whose end an event armed for it got
  std::atomic<int32_t> _bStopTailBusy{0};      // the worker answers a stop while no capture runs
  std::atomic<int32_t> _bMonitorAllowed{0};    // Open to Close: QUINDEL_StopPlayBack may set up
};

/* The sound-card source (capture/soundcard*, wavein_callback,
 * buffer_processing, header_ring). */
struct SoundCardPerCapture {
  std::atomic<int32_t> _bCallbackIdle{0};       // callback writes, worker polls
  int32_t _iCurrentIndex = 0;                   // callback thread only
  int32_t _iLastIndex = -1;                     // callback thread only
  std::atomic<int32_t> _bFirstCall{1};          // the first completion is still to come
  std::atomic<uint32_t> _dwCaptureStartTick{0}; // the device's open
  std::atomic<int32_t> _bLostTime{0};           // callback sets, delivery clears
  std::atomic<uint32_t> _dwLostTime{0};         // callback writes, delivery and drift read
  /* The device's health and the late start (the drift controller writes
   * the measured rate). */
  std::atomic<uint32_t> _dwLastDeliveryTick{0}; // tick of the latest completion (or the open)
  std::atomic<uint32_t> _dwFirstDelayMs{0};     // first completion's delay after the open
  std::atomic<int32_t> _bDeviceFailed{0};       // a device failure ended this capture
  std::atomic<uint32_t> _dwMeasuredRate{0};     // the rate a failed clock check measured (Hz)
  std::atomic<int32_t> _iLateStartFrames{0};    // zero sample frames still to cover a late start
  std::atomic<int32_t> _iLateStartCovered{0};   // and those handed to the framer this capture

  void ResetSoundCard() {
    constexpr auto relaxed = std::memory_order_relaxed;
    _bCallbackIdle.store(0, relaxed);
    _iCurrentIndex = 0;
    _iLastIndex = -1;
    _bFirstCall.store(1, relaxed);
    _dwCaptureStartTick.store(0, relaxed);
    _bLostTime.store(0, relaxed);
    _dwLostTime.store(0, relaxed);
    _dwLastDeliveryTick.store(0, relaxed);
    _dwFirstDelayMs.store(0, relaxed);
    _bDeviceFailed.store(0, relaxed);
    _dwMeasuredRate.store(0, relaxed);
    _iLateStartFrames.store(0, relaxed);
    _iLateStartCovered.store(0, relaxed);
  }
};

struct SoundCardState : SoundCardPerCapture {
  MemoryBlock _waveDataBlock; // the data buffers, taken by Open
  MemoryBlock _waveHdrBlock;  // the headers, taken by Open
  PlatHandle _hWaveIn = nullptr;
  std::atomic<int32_t> _bStopCapture{1};     // worker writes, callback reads
  PlatWaveHdr *_pWaveHdr[kWaveBuffers] = {}; // header i
  uint8_t *_pWaveData[kWaveBuffers] = {};    // data buffer i
  PlatWaveFormat _wfxCapture{};
  PlatWaveHdr *_aRingSlot[kRingSlots] = {}; // CompletedHeaderRing slots
  std::atomic<uint32_t> _dwRingWrite{1};    // next slot to fill
  std::atomic<uint32_t> _dwRingRead{0};     // slot taken last
  PlatHandle _hDeliveryWatch = nullptr;     // the thread that notices a silent device
  PlatHandle _hDeliveryWatchStop = nullptr; // set by the stop: the watch ends
};

/* The driver source's buffers (capture/driver*, capture_buffers,
 * buffer_events, wait_loop): set up by Open, released by Close. */
struct DriverState {
  CaptureBuffer _aCaptureBuffer[kMaxCaptureBuffers];
  std::atomic<int32_t> _abWithDriver[kMaxCaptureBuffers]{}; // 1 while the driver holds entry i
};

/* The framer (pipeline/framer, adjust_lock). The pending adjustment is no
 * capture value: it changes only under _csAdjustSamples, through
 * QUINDEL_IncreaseSampleCount, QUINDEL_DecreaseSampleCount and the clear
 * of a start (framer.h). */
struct FramerPerCapture {
  uint8_t *_pAccumWrite = nullptr; // _pPcmAccum + _iAccumBytes
  int32_t _iAccumBytes = 0;
  std::atomic<int32_t> _iInsertedCount{0}; // framer writes, drift and the report read
  std::atomic<int32_t> _iDroppedCount{0};

  /* The accumulation block (null before Open) empty again. */
  void ResetFramer(uint8_t *block) {
    constexpr auto relaxed = std::memory_order_relaxed;
    _pAccumWrite = block;
    _iAccumBytes = 0;
    _iInsertedCount.store(0, relaxed);
    _iDroppedCount.store(0, relaxed);
  }
};

struct FramerState : FramerPerCapture {
  MemoryBlock _pcmAccumBlock;              // taken by Open
  uint8_t *_pPcmAccum = nullptr;           // 9216 bytes
  PlatCriticalSection _csAdjustSamples{};  // guards _iAdjustSamples updates
  std::atomic<int32_t> _iAdjustSamples{0}; // pending insertions (+) / drops (-)
  std::atomic<int32_t> _bAdjustActive{1};  // drift writes; 1 at load, carried across captures
};

/* Encoding and delivery (pipeline/delivery, mute_frame, encoder_binding,
 * speed). The start-up frame count changes only through delivery.h. */
struct DeliveryPerCapture {
  std::atomic<int32_t> _iMuteFrames{0}; // start-up frames due (+), or to skip (-)

  void ResetDelivery() { _iMuteFrames.store(0, std::memory_order_relaxed); }
};

struct DeliveryState : DeliveryPerCapture {
  uint8_t _abyMuteFrame[kMuteFrameCapacity] = {}; // loaded at every start
  int32_t _iMuteFrameBytes = 0;
  int32_t _iMuteFrameSource = 0; // MuteFrameSource: where the silent frame came from
  MxBuffer _mxBuffer{};
  EncoderOutput _encOut{}; // _pEncOut, _iEncOutSize
  uint8_t _abyEncOutArea[ENCODER_OUTPUT_AREA_BYTES] = {};
  std::atomic<int32_t> _iSpeed{0}; // MinAudioSpeed at every start; the exports change it
};

/* The drift measurement and controller (pipeline/drift); the active
 * source counts the period's buffers and bytes into it. */
struct DriftPerCapture {
  std::atomic<int32_t> _iBufferCount{0};       // the source counts
  std::atomic<uint32_t> _dwTotalBytes{0};      // the source counts
  std::atomic<uint32_t> _dwPeriodStartTick{0}; // sound card: the period's first buffer
  std::atomic<int32_t> _bFirstPeriod{1};       // sound card: the first period runs
  std::atomic<uint32_t> _dwLastCheckTick{0};   // the latest run's tick
  std::atomic<int32_t> _iChunkSamples{96};     // drift writes, the sources read
  std::atomic<int32_t> _iChunksPerFrame{12};
  uint32_t _dwLastTotalBytes = 0;
  double _dExpectedCarry = 0.0; // fraction the last expected count left out

  void ResetDrift() {
    constexpr auto relaxed = std::memory_order_relaxed;
    _iBufferCount.store(0, relaxed);
    _dwTotalBytes.store(0, relaxed);
    _dwPeriodStartTick.store(0, relaxed);
    _bFirstPeriod.store(1, relaxed);
    _dwLastCheckTick.store(0, relaxed);
    _iChunkSamples.store(96, relaxed);
    _iChunksPerFrame.store(12, relaxed);
    _dwLastTotalBytes = 0;
    _dExpectedCarry = 0.0;
  }
};

using DriftState = DriftPerCapture;

/* Monitor playback (pipeline/monitor*): the start values come back at
 * every capture's start and at every set-up of the monitor. */
struct MonitorPerCapture {
  std::atomic<int32_t> _iPlayMode{0};
  int32_t _iStoredFrames = 0;
  int32_t _iPreRollFrames = 0;
  int32_t _iReplayIndex = 0;
  int32_t _bFirstReplay = 1;
  std::atomic<int32_t> _bMonitorLag{0}; // lag check sets, frame steps clear
  std::atomic<int32_t> _iSkippedFrames{0};
  std::atomic<uint32_t> _dwPlayStartTick{0};

  void ResetMonitor() {
    _iPlayMode.store(0);
    _iStoredFrames = 0;
    _iPreRollFrames = 0;
    _iReplayIndex = 0;
    _bFirstReplay = 1;
    _bMonitorLag.store(0);
    _iSkippedFrames.store(0);
    _dwPlayStartTick.store(0);
  }
};

struct MonitorState : MonitorPerCapture {
  PlatHandle _hMonitorBlock[kMonitorFrames] = {};
  uint8_t *_pMonitorFrame[kMonitorFrames] = {};
  std::atomic<int32_t> _iMonitorSetUp{0}; // 0 released, 1 set up, 2 being changed
  std::atomic<int32_t> _iMonitorUsers{0}; // frame steps, lag checks, pause in progress
};

/* The one process-wide state: every group under its field names, so that
 * gState._iMuteFrames names the delivery's count wherever it is used. */
struct CaptureState : ControlState,
                      SoundCardState,
                      DriverState,
                      FramerState,
                      DeliveryState,
                      DriftState,
                      MonitorState {
  /* Every group's capture part at its start values: the first step of
   * every StartCapture, also what a test's fixture calls. */
  void ResetCapture() {
    ResetControl();
    ResetSoundCard();
    ResetFramer(_pPcmAccum);
    ResetDelivery();
    ResetDrift();
    ResetMonitor();
  }
};

extern CaptureState gState;
extern AudioSettings gSettings;

#endif /* QUINDEL_STATE_CAPTURE_STATE_H */
