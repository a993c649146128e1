/*
 * capture_state.h - the library's single process-wide state.
 *
 * All state of every subsystem lives in one CaptureState, gState, with the
 * settings beside it in gSettings. Each division below is owned by one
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
#include <cstdio>

#include "extern/capture_card.h"
#include "extern/encoder.h"
#include "extern/mux.h"
#include "platform/platform.h"
#include "quindel.h"

/* Sizes of the audio formats and memory blocks. */
constexpr int32_t kSampleFrameBytes = 4;    // one stereo 16-bit sample
constexpr int32_t kFrameSamples = 1152;     // sample frames per PcmFrame
constexpr int32_t kPcmFrameBytes = 4608;    // one PcmFrame
constexpr int32_t kAccumBytes = 9216;       // two PcmFrames
constexpr int32_t kWaveBuffers = 20;        // sound-card buffers
constexpr int32_t kWaveBufferBytes = 92160; // 23040 sample frames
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

struct CaptureState {
  /* ---- capture control: lifecycle, worker, files ---- */
  std::atomic<int32_t *> _pStatus{nullptr};   // host's status variable
  std::atomic<uint32_t *> _pChannel{nullptr}; // host's channel value
  std::atomic<void *> _hDevice{nullptr};      // DyUpdataConfig may replace it
  std::atomic<uint8_t> _byMuxStream{0};       // DyUpdataConfig may replace it
  MemoryBlock _waveDataBlock;                 // sound-card data buffers
  MemoryBlock _waveHdrBlock;                  // sound-card headers
  MemoryBlock _pcmAccumBlock;                 // framer's accumulation block
  PlatHandle _hThreadDone = nullptr;          // set by the worker at its end
  PlatHandle _hStopEvent = nullptr;           // ends the driver wait loop
  std::atomic<uint32_t> _dwWorkerThreadId{0};
  bool _bOpen = false; // Open succeeded, Close not yet
  std::atomic<int32_t> _bRecord{0};
  std::atomic<int32_t> _bMuxEnable{0};
  std::atomic<int32_t> _iSyncOffset{0};
  std::atomic<int32_t> _bSoundCardRunning{0};
  std::atomic<int32_t> _bEncoderOpen{0};
  std::atomic<int32_t> _bStopProcessing{0}; // host/library set, worker reads
  std::atomic<int32_t> _bErrorStop{0};
  std::atomic<FILE *> _pDumpFile{nullptr};       // host opens, worker writes/closes
  std::atomic<FILE *> _pLogFile{nullptr};        // written by worker and callback
  std::atomic<int32_t> _iWorkerPhase{0};         // WorkerPhase: who releases Open's resources
  std::atomic<int32_t> _bDriverCaptureActive{0}; // driver capture started, wait loop not ended
  std::atomic<int32_t> _iStopRequest{0};         // StopRequest: one stop message per capture
  std::atomic<uint32_t> _dwCaptureSerial{0};     // counts the captures begun; tags their stops
  std::atomic<int32_t> _iCaptureStatus{0}; // what this capture last wrote to the host's status
  std::atomic<int32_t> _bDumpFailed{0};    // a dump write failed: no more writes this capture
  std::atomic<int32_t> _bHostDetached{0};  // Close has returned: host variables out of reach
  std::atomic<int32_t> _iHostUsers{0};     // threads writing the host's status or event now
  bool _bMonitorSetUp = false;             // an Open set up the monitor, not yet released

  /* ---- sound-card source ---- */
  PlatHandle _hWaveIn = nullptr;
  std::atomic<int32_t> _bStopCapture{1};  // worker writes, callback reads
  std::atomic<int32_t> _bCallbackIdle{0}; // callback writes, worker polls
  int32_t _iCurrentIndex = 0;             // callback thread only
  int32_t _iLastIndex = -1;               // callback thread only
  std::atomic<int32_t> _bFirstCall{0};
  std::atomic<uint32_t> _dwCaptureStartTick{0};
  std::atomic<int32_t> _bLostTime{0}; // callback sets, delivery clears
  std::atomic<uint32_t> _dwLostTime{0};
  std::atomic<int32_t> _iMuteFrames{0}; // start-up frame count
  std::atomic<int32_t> _iBufferCount{0};
  std::atomic<uint32_t> _dwTotalBytes{0};
  std::atomic<uint32_t> _dwPeriodStartTick{0};
  std::atomic<int32_t> _bFirstPeriod{0};
  std::atomic<int32_t> _iChunkSamples{96}; // drift controller writes
  std::atomic<int32_t> _iChunksPerFrame{12};
  PlatWaveHdr *_pWaveHdr[kWaveBuffers] = {}; // header i
  uint8_t *_pWaveData[kWaveBuffers] = {};    // data buffer i
  PlatWaveFormat _wfxCapture{};
  PlatWaveHdr *_aRingSlot[kRingSlots] = {}; // CompletedHeaderRing slots
  std::atomic<uint32_t> _dwRingWrite{1};    // next slot to fill
  std::atomic<uint32_t> _dwRingRead{0};     // slot taken last

  /* ---- driver source ---- */
  CaptureBuffer _aCaptureBuffer[kMaxCaptureBuffers];
  std::atomic<int32_t> _abWithDriver[kMaxCaptureBuffers]{}; // 1 while the driver holds entry i

  /* ---- framer ---- */
  uint8_t *_pPcmAccum = nullptr;   // 9216 bytes
  uint8_t *_pAccumWrite = nullptr; // _pPcmAccum + _iAccumBytes
  int32_t _iAccumBytes = 0;
  PlatCriticalSection _csAdjustSamples{};  // guards _iAdjustSamples updates
  std::atomic<int32_t> _iAdjustSamples{0}; // pending insertions (+) / drops (-)
  std::atomic<int32_t> _bAdjustActive{1};  // drift controller writes
  std::atomic<int32_t> _iInsertedCount{0};
  std::atomic<int32_t> _iDroppedCount{0};

  /* ---- encoding and delivery ---- */
  uint8_t _abyMuteFrame[kMuteFrameCapacity] = {};
  int32_t _iMuteFrameBytes = 0;
  int32_t _iMuteFrameSource = 0; // MuteFrameSource: where the silent frame came from
  MxBuffer _mxBuffer{};
  EncoderOutput _encOut{}; // _pEncOut, _iEncOutSize
  uint8_t _abyEncOutArea[ENCODER_OUTPUT_AREA_BYTES] = {};
  std::atomic<int32_t> _iSpeed{0};

  /* ---- drift controller ---- */
  std::atomic<uint32_t> _dwLastCheckTick{0};
  uint32_t _dwLastTotalBytes = 0;
  double _dExpectedCarry = 0.0; // fraction the last expected count left out

  /* ---- monitor playback ---- */
  PlatHandle _hMonitorBlock[kMonitorFrames] = {};
  uint8_t *_pMonitorFrame[kMonitorFrames] = {};
  std::atomic<int32_t> _iPlayMode{0};
  int32_t _iStoredFrames = 0;
  int32_t _iPreRollFrames = 0;
  int32_t _iReplayIndex = 0;
  int32_t _bFirstReplay = 1;
  std::atomic<int32_t> _bMonitorLag{0}; // lag check sets, frame steps clear
  std::atomic<int32_t> _iSkippedFrames{0};
  std::atomic<uint32_t> _dwPlayStartTick{0};
  std::atomic<int32_t> _iMonitorSetUp{0}; // 0 released, 1 set up, 2 being changed
  std::atomic<int32_t> _iMonitorUsers{0}; // frame steps, lag checks, pause in progress

  /* ---- capture control: the ends of captures and their answers (owner:
   * capture control, control/lifecycle.h) ---- */
  std::atomic<uint32_t> _dwEndedSerial{0}; // the latest capture that has ended, or failed to start
  std::atomic<uint32_t> _dwSignalledSerial{
      0};                                 // the latest capture whose end an event armed for it got
  std::atomic<int32_t> _bStopTailBusy{0}; // the worker answers a stop while no capture runs
  std::atomic<int32_t> _bMonitorAllowed{0}; // Open to Close: QUINDEL_StopPlayBack may set up
};

extern CaptureState gState;
extern AudioSettings gSettings;

#endif /* QUINDEL_STATE_CAPTURE_STATE_H */
