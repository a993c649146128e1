/*
 * wavein_win32.cpp - the wave input of platform.h over the real Win32
 * waveform-audio input (winmm: waveInOpen and its companions).
 *
 * The calls pass straight through. PlatWaveHdr is the Win32 WAVEHDR field
 * for field (checked below), so headers pass by address and the device
 * writes dwBytesRecorded and dwFlags into the library's own header block.
 * The callback has the waveInProc signature (stdcall), and the device
 * handle it is given is the one PlatWaveInOpen returned. PlatWaveFormat is
 * copied into a WAVEFORMATEX, whose layout is packed.
 *
 * A device that goes away while recording (unplugged, its driver or sound
 * server ended) hands its queued buffers back and refuses new ones with
 * MMSYSERR_NODRIVER; the result passes through unchanged, and the library
 * ends the capture with ERR_DEVICE_LOST on it (and on a device that simply
 * stops completing buffers, by its delivery watch). A removed device that
 * answers MMSYSERR_BADDEVICEID instead is mapped to MMSYSERR_NODRIVER here.
 */
#include <windows.h>

#include <mmsystem.h>

#include <cstddef>

#include "platform/platform.h"

static_assert(sizeof(PlatWaveHdr) == sizeof(WAVEHDR), "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, lpData) == offsetof(WAVEHDR, lpData), "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwBufferLength) == offsetof(WAVEHDR, dwBufferLength),
              "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwBytesRecorded) == offsetof(WAVEHDR, dwBytesRecorded),
              "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwUser) == offsetof(WAVEHDR, dwUser), "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwFlags) == offsetof(WAVEHDR, dwFlags),
              "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, dwLoops) == offsetof(WAVEHDR, dwLoops),
              "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, lpNext) == offsetof(WAVEHDR, lpNext), "PlatWaveHdr is WAVEHDR");
static_assert(offsetof(PlatWaveHdr, reserved) == offsetof(WAVEHDR, reserved),
              "PlatWaveHdr is WAVEHDR");
static_assert(PLAT_WAVE_MAPPER == WAVE_MAPPER && PLAT_CALLBACK_FUNCTION == CALLBACK_FUNCTION &&
                  PLAT_WAVE_FORMAT_PCM == WAVE_FORMAT_PCM,
              "wave-input constants");
static_assert(PLAT_WIM_OPEN == WIM_OPEN && PLAT_WIM_CLOSE == WIM_CLOSE && PLAT_WIM_DATA == WIM_DATA,
              "wave-input messages");
static_assert(PLAT_WHDR_DONE == WHDR_DONE && PLAT_WHDR_PREPARED == WHDR_PREPARED &&
                  PLAT_WHDR_INQUEUE == WHDR_INQUEUE,
              "header flags");
static_assert(PLAT_MMSYSERR_ERROR == MMSYSERR_ERROR &&
                  PLAT_MMSYSERR_BADDEVICEID == MMSYSERR_BADDEVICEID &&
                  PLAT_MMSYSERR_ALLOCATED == MMSYSERR_ALLOCATED &&
                  PLAT_MMSYSERR_INVALHANDLE == MMSYSERR_INVALHANDLE &&
                  PLAT_MMSYSERR_NODRIVER == MMSYSERR_NODRIVER &&
                  PLAT_MMSYSERR_NOMEM == MMSYSERR_NOMEM &&
                  PLAT_MMSYSERR_INVALFLAG == MMSYSERR_INVALFLAG &&
                  PLAT_MMSYSERR_INVALPARAM == MMSYSERR_INVALPARAM &&
                  PLAT_WAVERR_BADFORMAT == WAVERR_BADFORMAT &&
                  PLAT_WAVERR_STILLPLAYING == WAVERR_STILLPLAYING &&
                  PLAT_WAVERR_UNPREPARED == WAVERR_UNPREPARED,
              "result codes");

namespace {

HWAVEIN Device(PlatHandle device) {
  return static_cast<HWAVEIN>(device);
}
WAVEHDR *Header(PlatWaveHdr *header) {
  return reinterpret_cast<WAVEHDR *>(header);
}

} // namespace

extern "C" {

uint32_t PlatWaveInOpen(PlatHandle *device, uint32_t deviceId, const PlatWaveFormat *format,
                        PlatWaveInProc callback, uintptr_t instance, uint32_t flags) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = format->wFormatTag;
  wfx.nChannels = format->nChannels;
  wfx.nSamplesPerSec = format->nSamplesPerSec;
  wfx.nAvgBytesPerSec = format->nAvgBytesPerSec;
  wfx.nBlockAlign = format->nBlockAlign;
  wfx.wBitsPerSample = format->wBitsPerSample;
  wfx.cbSize = format->cbSize;
  HWAVEIN hwi = nullptr;
  MMRESULT r =
      waveInOpen(&hwi, deviceId, &wfx, reinterpret_cast<DWORD_PTR>(callback), instance, flags);
  *device = r == MMSYSERR_NOERROR ? static_cast<PlatHandle>(hwi) : nullptr;
  return r;
}

uint32_t PlatWaveInPrepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  return waveInPrepareHeader(Device(device), Header(header), headerSize);
}

uint32_t PlatWaveInUnprepareHeader(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  return waveInUnprepareHeader(Device(device), Header(header), headerSize);
}

uint32_t PlatWaveInAddBuffer(PlatHandle device, PlatWaveHdr *header, uint32_t headerSize) {
  const MMRESULT r = waveInAddBuffer(Device(device), Header(header), headerSize);
  // A device that was removed: its id no longer names a device.
  return r == MMSYSERR_BADDEVICEID ? static_cast<MMRESULT>(MMSYSERR_NODRIVER) : r;
}

uint32_t PlatWaveInStart(PlatHandle device) {
  return waveInStart(Device(device));
}
uint32_t PlatWaveInStop(PlatHandle device) {
  return waveInStop(Device(device));
}
uint32_t PlatWaveInReset(PlatHandle device) {
  return waveInReset(Device(device));
}
uint32_t PlatWaveInClose(PlatHandle device) {
  return waveInClose(Device(device));
}

} // extern "C"
