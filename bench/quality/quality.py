#!/usr/bin/python3
"""The encoder's quality benchmark (make quality).

Every encoder below encodes the same test signals at the same bit rates; a
real decoder (ffmpeg) decodes each stream, and the decoded audio is set
against its source:

  encoders   twolame's psychoacoustic models -1 to 4 with the encoder
             library's settings (quality_encode model:M), the `twolame`
             command at its defaults, ffmpeg's own `mp2` encoder
  rates      128, 192 and 384 kbit/s (two-channel), 32, 48, 56 and 80
             kbit/s (single channel: the source's mean of left and right)
  signals    made here with a fixed seed, and speech from espeak-ng

Measures (the README says which are perceptual):
  SNR        waveform signal-to-noise ratio after aligning the decoded
             audio to its source (the lag of the largest cross-correlation)
  segSNR     the mean of the SNRs of 20 ms segments, each clamped to
             [-10, 60] dB; segments below -60 dBFS are left out
  TTR        tonal signals only: the energy within 10 Hz of the signal's
             partials against all the rest of the spectrum
  NMR        noise-to-mask ratio: per 2048-sample frame, the coding noise in
             each of 25 critical bands against a masking threshold computed
             from the source (critical-band energies, Schroeder's spreading
             function, a tonality offset from the spectral flatness,
             Johnston's rule, and the threshold in quiet), averaged over
             bands and frames as Brandenburg's NMR; below 0 dB the noise is
             masked
  MFR        masking flag rate: the share of frames in which the noise
             exceeds the mask in at least one band
  kHz kept   pink noise only: the top of the last Layer II subband (689 Hz
             each) up to which every subband keeps its power within 10 dB
  pre-echo   castanets only: the coding noise in the 10 ms before each
             burst against the burst's energy (lower is better)
  CPU        the encoders' CPU time on all the signals at 128 kbit/s, in
             rounds; each round runs model 3 before and after every other
             encoder, whose ratio to the mean of those two runs is kept
             (the machine is shared: a load that comes and goes hits both
             sides); the medians over the rounds

Each encoder's delay at each rate is found once, on the pink noise, and
used for every signal. The encoder library's speeds (quality_encode
speed:N) are judged and timed beside the rest, and speed 0 is checked
against the twolame command on every rate, signal and measure, and sample
for sample once decoded; what speed 1 loses against speed 0 is tabled signal
by signal.
"""
import argparse
import concurrent.futures
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

RATE = 44100
FRAME = 1152
FRAMES = 153  # a signal's length in Layer II frames: about 4 s
N = FRAMES * FRAME
FULL = 32767.0

STEREO_RATES = [128, 192, 384]
MONO_RATES = [32, 48, 56, 80]

MODELS = [-1, 0, 1, 2, 3, 4]
SPEEDS = ['speed 0', 'speed 1']  # the encoder library's scale


def encoder_names(quick):
    names = ['model %d' % m for m in MODELS]
    names += ['model %d quick %d' % (m, q) for m, q in quick]
    return names + ['twolame', 'ffmpeg mp2']


# ---- signals ----------------------------------------------------------

def _t():
    return np.arange(N) / RATE


def _stereo(left, right=None):
    right = left if right is None else right
    return np.stack([left, right], axis=1)


def _fade(x, ms=20):
    """Fades in and out so that the signal's edges are not clicks."""
    n = int(RATE * ms / 1000)
    ramp = 0.5 - 0.5 * np.cos(np.linspace(0, np.pi, n))
    x = x.copy()
    x[:n] *= ramp[:, None] if x.ndim == 2 else ramp
    x[-n:] *= ramp[::-1, None] if x.ndim == 2 else ramp[::-1]
    return x


def tone(freq, amp=0.3):
    s = amp * FULL * np.sin(2 * np.pi * freq * _t())
    return _fade(_stereo(s, 0.7 * s))


def chord():
    # C major (C4 E4 G4 C5), steady, the right channel a little softer
    s = sum(0.08 * FULL * np.sin(2 * np.pi * f * _t() + k)
            for k, f in enumerate(CHORD))
    return _fade(_stereo(s, 0.8 * s))


CHORD = [261.63, 329.63, 392.00, 523.25]


def sweep():
    # logarithmic, 50 Hz to 16 kHz over the signal
    t = _t()
    f0, f1, d = 50.0, 16000.0, N / RATE
    k = np.log(f1 / f0)
    phase = 2 * np.pi * f0 * d / k * (np.exp(t / d * k) - 1)
    s = 0.3 * FULL * np.sin(phase)
    return _fade(_stereo(s, s))


def pink(rng):
    def one():
        spec = np.fft.rfft(rng.standard_normal(N))
        f = np.fft.rfftfreq(N, 1 / RATE)
        f[0] = f[1]
        x = np.fft.irfft(spec / np.sqrt(f), N)
        return x / np.sqrt(np.mean(x ** 2)) * 0.1 * FULL  # -20 dBFS RMS
    return _fade(_stereo(one(), one()))


BURST_STARTS = list(range(int(0.1 * RATE), N - int(0.003 * RATE), RATE // 4))


def transients(rng):
    # castanet-like bursts (3 ms of decaying noise, high-passed by a
    # difference) four times a second, over a quiet low tone
    t = _t()
    x = 0.02 * FULL * np.sin(2 * np.pi * 110 * t)
    burst = int(0.003 * RATE)
    env = np.exp(-np.arange(burst) / (burst / 5))
    for start in BURST_STARTS:
        noise = np.diff(rng.standard_normal(burst + 1))
        x[start:start + burst] += 0.45 * FULL * env * noise / 2
    return _stereo(x, 0.9 * x)


def plucked():
    # decaying tones: the chord's notes struck one after another, each
    # dying away (time constant 0.25 s), the channels struck apart
    t = _t()
    x = np.zeros((N, 2))
    for k, f in enumerate(CHORD * 4):
        start = int((0.05 + 0.23 * k) * RATE)
        d = t[:N - start]
        note = 0.25 * FULL * np.exp(-d / 0.25) * np.sin(2 * np.pi * f * d)
        x[start:, k % 2] += note
        x[start:, 1 - k % 2] += 0.3 * note
    return _fade(x)


def stereo_apart(rng):
    # two channels with nothing in common: a tone and its overtones on the
    # left, noise and a higher tone on the right
    t = _t()
    left = sum(0.1 * FULL / (k + 1) * np.sin(2 * np.pi * 330 * (k + 1) * t) for k in range(4))
    noise = np.fft.irfft(np.fft.rfft(rng.standard_normal(N)) / np.sqrt(
        np.maximum(np.fft.rfftfreq(N, 1 / RATE), 20.0)), N)
    right = 0.05 * FULL * noise / np.sqrt(np.mean(noise ** 2)) + 0.1 * FULL * np.sin(
        2 * np.pi * 1870 * t)
    return _fade(_stereo(left, right))


def clipped():
    # hard-clipped material: a 220 Hz tone and its fifth driven three times
    # past full scale and cut at 0.9 of it
    t = _t()
    s = 3 * FULL * (0.6 * np.sin(2 * np.pi * 220 * t) + 0.4 * np.sin(2 * np.pi * 330 * t))
    return _fade(_stereo(np.clip(s, -0.9 * FULL, 0.9 * FULL)))


def silence():
    return np.zeros((N, 2))


def square():
    # 441 Hz (100 samples a period), at 0.98 of full scale
    period = RATE // 441
    s = np.where((np.arange(N) % period) < period // 2, 0.98, -0.98) * FULL
    return _stereo(s, s)


SPEECH_TEXT = ('The quick brown fox jumps over the lazy dog. '
               'She sells sea shells by the sea shore, twenty six times.')


def speech(work):
    wav = os.path.join(work, 'speech22.wav')
    raw = os.path.join(work, 'speech44.raw')
    subprocess.run(['espeak-ng', '-v', 'en', '-s', '150', '-w', wav, SPEECH_TEXT],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # -D: no dither, so that every run judges the same speech
    subprocess.run(['sox', '-D', wav, '-r', str(RATE), '-c', '1', '-b', '16', '-e',
                    'signed-integer', '-t', 'raw', raw, 'gain', '-n', '-3'], check=True)
    s = np.fromfile(raw, dtype='<i2').astype(float)
    s = np.resize(s, N) if len(s) < N else s[:N]
    return _fade(_stereo(s, 0.8 * s))


LAG_SIGNAL = 'pink noise'


def make_signals(work):
    rng = np.random.default_rng(17)
    signals = [
        ('tone 440 Hz', tone(440.0), [440.0]),
        ('tone 9 kHz', tone(9000.0), [9000.0]),
        ('tone 15 kHz', tone(15000.0), [15000.0]),
        ('chord', chord(), CHORD),
        ('plucked chord', plucked(), None),
        ('stereo apart', stereo_apart(rng), None),
        ('sweep', sweep(), None),
        ('pink noise', pink(rng), None),
        ('speech', speech(work), None),
        ('castanets', transients(rng), None),
        ('silence', silence(), None),
        ('square 0 dBFS', square(), None),
        ('clipped', clipped(), None),
    ]
    out = []
    for name, x, partials in signals:
        pcm = np.clip(np.round(x), -32768, 32767).astype('<i2')
        path = os.path.join(work, name.replace(' ', '_') + '.raw')
        pcm.tofile(path)
        out.append((name, path, partials))
    return out


# ---- encoding and decoding --------------------------------------------

def encode_command(tool, name, raw, out, kbps):
    """The command line that encodes raw into out."""
    mono = kbps in MONO_RATES
    if name.startswith('model '):
        words = name.split()
        spec = 'model:' + words[1] + (',quick:' + words[3] if len(words) > 3 else '')
        return [tool, raw, out, str(kbps), spec]
    if name.startswith('speed '):
        return [tool, raw, out, str(kbps), 'speed:' + name.split()[1]]
    if name == 'twolame':
        cmd = ['twolame', '--quiet', '-r', '-s', str(RATE), '-N', '2', '-b', str(kbps)]
        if mono:
            cmd += ['-m', 'm', '-a']
        return cmd + [raw, out]
    if name == 'ffmpeg mp2':
        return (['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 's16le', '-ar', str(RATE),
                 '-ac', '2', '-i', raw, '-ac', '1' if mono else '2', '-c:a', 'mp2',
                 '-b:a', '%dk' % kbps, '-f', 'mp2', out])
    raise ValueError(name)


def run_timed(cmd):
    """Runs cmd; returns its CPU seconds (the tool's own figure for the
    encoding loop, else the child's user and system time) and stdout."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.run(cmd, check=True, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if proc.stdout.startswith('cpu '):
        cpu = float(proc.stdout.split()[1])
    return cpu, proc.stdout


def decode(path, channels):
    proc = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', path, '-f', 's16le',
                           '-c:a', 'pcm_s16le', '-'], capture_output=True)
    pcm = np.frombuffer(proc.stdout, dtype='<i2').astype(float)
    errors = proc.stderr.decode(errors='replace').strip()
    return pcm.reshape(-1, channels), errors


# ---- measures ---------------------------------------------------------

def find_lag(ref, dec, max_lag=4000):
    """The codec's delay: the lag of dec's largest cross-correlation with
    ref, in samples. Taken on a signal without a period (pink noise), as a
    periodic one correlates as well one period off."""
    a = ref.sum(axis=1)
    b = dec.sum(axis=1)
    n = 1 << int(np.ceil(np.log2(len(a) + len(b) + max_lag)))
    corr = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
    return int(np.argmax(corr[:max_lag]))


def align(ref, dec, lag):
    """dec shifted onto ref by lag (same length, zeros where dec ends)."""
    out = np.zeros_like(ref)
    part = dec[lag:lag + len(ref)]
    out[:len(part)] = part
    return out


def snr_db(ref, dec):
    noise = np.sum((dec - ref) ** 2)
    return 10 * np.log10(np.sum(ref ** 2) / max(noise, 1e-9))


def seg_snr_db(ref, dec, seg=882):
    values = []
    floor = seg * ref.shape[1] * (FULL * 1e-3) ** 2  # -60 dBFS
    for at in range(0, len(ref) - seg + 1, seg):
        r = ref[at:at + seg]
        e = np.sum(r ** 2)
        if e < floor:
            continue
        n = np.sum((dec[at:at + seg] - r) ** 2)
        values.append(min(60.0, max(-10.0, 10 * np.log10(e / max(n, 1e-9)))))
    return float(np.mean(values)) if values else float('nan')


def ttr_db(dec, partials):
    x = dec.sum(axis=1)
    w = np.blackman(len(x))  # sidelobes below -58 dB, main lobe 3 bins wide
    spec = np.abs(np.fft.rfft(x * w)) ** 2
    f = np.fft.rfftfreq(len(x), 1 / RATE)
    near = np.zeros(len(f), dtype=bool)
    for p in partials:
        near |= np.abs(f - p) <= 10.0
    return 10 * np.log10(spec[near].sum() / max(spec[~near].sum(), 1e-9))


# Critical-band edges (Zwicker), Hz: 25 bands up to 15.5 kHz and one above.
BAND_EDGES = [0, 100, 200, 300, 400, 510, 630, 770, 920, 1080, 1270, 1480, 1720, 2000, 2320, 2700,
              3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 22050]
NFFT = 2048
HOP = 1024


def _nmr_tables():
    f = np.fft.rfftfreq(NFFT, 1 / RATE)
    band = np.searchsorted(BAND_EDGES, f, side='right') - 1
    band = np.clip(band, 0, len(BAND_EDGES) - 2)
    nb = len(BAND_EDGES) - 1
    # Schroeder's spreading function between band centres (one band ~ 1 Bark)
    dz = np.arange(nb)[:, None] - np.arange(nb)[None, :]  # maskee - masker
    sf_db = 15.81 + 7.5 * (dz + 0.474) - 17.5 * np.sqrt(1 + (dz + 0.474) ** 2)
    spread = 10 ** (sf_db / 10)
    # The threshold in quiet (Terhardt), dB SPL, its minimum in each band.
    fq = np.maximum(f, 20.0) / 1000
    ath = 3.64 * fq ** -0.8 - 6.5 * np.exp(-0.6 * (fq - 3.3) ** 2) + 1e-3 * fq ** 4
    ath_band = np.array([ath[band == b].min() for b in range(nb)])
    # Level: a full-scale sine reads 92 dB SPL (the listening level that
    # objective measures of perceived quality assume).
    w = np.hanning(NFFT)
    sine = FULL * np.sin(2 * np.pi * 1000 * np.arange(NFFT) / RATE)
    full = np.sum(np.abs(np.fft.rfft(sine * w)) ** 2)
    to_spl = 92.0 - 10 * np.log10(full)
    return band, nb, spread, ath_band, w, to_spl


BAND, NBANDS, SPREAD, ATH_BAND, WINDOW, TO_SPL = _nmr_tables()


def _band_energy(power):
    out = np.zeros((power.shape[0], NBANDS))
    for b in range(NBANDS):
        out[:, b] = power[:, BAND == b].sum(axis=1)
    return out


QUIET = (FULL * 10 ** (-70 / 20)) ** 2 * np.sum(np.hanning(NFFT) ** 2)  # -70 dBFS RMS


def nmr(ref, dec):
    """(NMR in dB, masking flag rate in %) over both channels' frames; frames
    whose source is below -70 dBFS are left out (pauses: a threshold from
    silence alone would flag the decoder's own rounding). None for a source
    without such frames."""
    frame_nmr = []
    flagged = 0
    count = 0
    starts = np.arange(0, len(ref) - NFFT + 1, HOP)
    for ch in range(ref.shape[1]):
        r = np.stack([ref[s:s + NFFT, ch] for s in starts]) * WINDOW
        e = np.stack([dec[s:s + NFFT, ch] - ref[s:s + NFFT, ch] for s in starts]) * WINDOW
        pr = np.abs(np.fft.rfft(r, axis=1)) ** 2 * 10 ** (TO_SPL / 10)
        pe = np.abs(np.fft.rfft(e, axis=1)) ** 2 * 10 ** (TO_SPL / 10)
        er = _band_energy(pr)
        en = _band_energy(pe)
        spread = er @ SPREAD.T  # energy each band receives from every band
        spread /= SPREAD.sum(axis=1)[None, :]  # renormalised: a flat spectrum stays flat
        # tonality from the spectral flatness (Johnston): 0 noise, 1 tone;
        # taken up to the highest audible band only, as the empty top of a
        # band-limited source (speech) would make every frame look tonal
        audible = er > 10 ** (ATH_BAND / 10)[None, :]
        top = np.where(audible.any(axis=1), NBANDS - 1 - np.argmax(audible[:, ::-1], axis=1), 0)
        used = BAND[None, :] <= top[:, None]
        used[:, 0] = False  # not the DC bin
        bins = np.maximum(used.sum(axis=1), 1)
        logp = np.where(used, np.log(pr + 1e-12), 0.0)
        mean = np.where(used, pr, 0.0).sum(axis=1) / bins + 1e-12
        sfm_db = 10 * np.log10(np.exp(logp.sum(axis=1) / bins) / mean)
        alpha = np.clip(sfm_db / -60.0, 0.0, 1.0)[:, None]
        offset = alpha * (14.5 + np.arange(NBANDS))[None, :] + (1 - alpha) * 5.5
        mask = np.maximum(spread * 10 ** (-offset / 10), 10 ** (ATH_BAND / 10)[None, :])
        loud = np.sum(r ** 2, axis=1) >= QUIET
        ratio = (en / mask)[loud]
        frame_nmr.extend(ratio.mean(axis=1))
        flagged += int(np.sum(ratio.max(axis=1) > 1.0))
        count += int(np.sum(loud))
    if count == 0:
        return None, None
    return 10 * np.log10(max(np.mean(frame_nmr), 1e-12)), 100.0 * flagged / count


SUBBAND = RATE / 2 / 32  # Hz: Layer II codes 32 subbands of 689 Hz


def bandwidth_khz(ref, dec):
    """The highest frequency kept: the top of the last Layer II subband up to
    which every subband (from the second) keeps its power within 10 dB of the
    source's; on the pink noise, whose every subband has power."""
    def power(x):
        x = x.mean(axis=1)
        n = len(x) // NFFT * NFFT
        frames = x[:n].reshape(-1, NFFT) * np.hanning(NFFT)
        return np.mean(np.abs(np.fft.rfft(frames, axis=1)) ** 2, axis=0)
    pr, pd = power(ref), power(dec)
    f = np.fft.rfftfreq(NFFT, 1 / RATE)
    kept = 0
    for k in range(1, 32):
        band = (f >= k * SUBBAND) & (f < (k + 1) * SUBBAND)
        if np.sum(pd[band]) < 0.1 * np.sum(pr[band]):
            break
        kept = k + 1
    return kept * SUBBAND / 1000


def pre_echo_db(ref, dec, starts):
    """Pre-echo: the coding noise in the 10 ms before each burst against the
    burst's energy, in dB, the mean over the bursts (lower is better).
    starts: the bursts' first samples in ref's time."""
    out = []
    before, burst = int(0.010 * RATE), int(0.003 * RATE)
    for st in starts:
        st -= FRAME  # ref and dec have lost their first frame
        if st - before < 0 or st + burst > len(ref):
            continue
        noise = np.sum((dec[st - before:st - int(0.001 * RATE)] -
                        ref[st - before:st - int(0.001 * RATE)]) ** 2)
        energy = np.sum(ref[st:st + burst] ** 2)
        out.append(10 * np.log10(max(noise, 1e-9) / max(energy, 1e-9)))
    return float(np.mean(out)) if out else None


def judge(ref, stream, channels, partials, lag, signal=None):
    """Every measure of one decoded stream against its source; with lag
    None, the lag is found on this stream."""
    dec, errors = decode(stream, channels)
    if ref.shape[1] != channels:
        ref = ref.mean(axis=1, keepdims=True)
    if lag is None:
        lag = find_lag(ref, dec)
    dec = align(ref, dec, lag)
    # the first and last frames hold the codec's run-in and run-out
    ref, dec = ref[FRAME:-2 * FRAME], dec[FRAME:-2 * FRAME]
    m = {'errors': errors, 'lag': lag}
    if not np.any(ref):
        m['peak'] = float(np.max(np.abs(dec))) if dec.size else 0.0
    else:
        m['snr'] = snr_db(ref, dec)
        m['segsnr'] = seg_snr_db(ref, dec)
    m['nmr'], m['mfr'] = nmr(ref, dec)
    if signal == 'pink noise':
        m['bw'] = bandwidth_khz(ref, dec)
    if signal == 'castanets':
        m['preecho'] = pre_echo_db(ref, dec, BURST_STARTS)
    if partials:
        m['ttr'] = ttr_db(dec, partials)
    return m


def one_case(tool, work, name, kbps, signal, raw, partials, lag=None):
    out = os.path.join(work, '%s_%s_%d.mp2' % (signal, name, kbps)).replace(' ', '_')
    cmd = encode_command(tool, name, raw, out, kbps)
    subprocess.run(cmd, check=True, capture_output=True)
    ref = np.fromfile(raw, dtype='<i2').astype(float).reshape(-1, 2)
    return (name, kbps, signal), judge(ref, out, 1 if kbps in MONO_RATES else 2, partials, lag,
                                       signal)


# ---- CPU ----------------------------------------------------------------

def ffmpeg_baseline(raw):
    """ffmpeg reading the same PCM and writing it nowhere: its own cost."""
    return ['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 's16le', '-ar', str(RATE), '-ac', '2',
            '-i', raw, '-f', 'null', '-']


def cpu_rounds(tool, work, names, raw, seconds, rounds):
    """Each round runs model 3 before and after every other encoder, in a
    rotating order, and takes that encoder's ratio to the mean of the two
    model 3 runs beside it: a load that comes and goes hits both sides."""
    out = os.path.join(work, 'cpu.mp2')
    others = [n for n in names if n != 'model 3']
    samples = {n: [] for n in names}
    ratios = {n: [] for n in names}

    def cpu_of(n):
        cmd = encode_command(tool, n, raw, out, 128)
        cpu = run_timed(cmd)[0]
        if n == 'ffmpeg mp2':
            cpu = max(cpu - min(run_timed(ffmpeg_baseline(raw))[0] for _ in range(2)), 0.0)
        return cpu

    for r in range(rounds):
        order = others[r % len(others):] + others[:r % len(others)]
        before = cpu_of('model 3')
        for n in order:
            cpu = cpu_of(n)
            after = cpu_of('model 3')
            samples[n].append(cpu / seconds)
            ratios[n].append(cpu / ((before + after) / 2))
            samples['model 3'].append(after / seconds)
            ratios['model 3'].append(1.0)
            before = after
    return {n: (statistics.median(samples[n]), statistics.median(ratios[n]), min(ratios[n]),
                max(ratios[n])) for n in names}


# ---- report -------------------------------------------------------------

def fmt(v, digits=1):
    if v is None or (isinstance(v, float) and np.isnan(v)):
        return '-'
    return '%.*f' % (digits, v)


def table(title, rows, cols, cell):
    width = max(len(c) for c in cols)
    head = '| %-14s | ' % title + ' | '.join(c.rjust(width) for c in cols) + ' |'
    print(head)
    print('|' + '-' * 16 + '|' + '|'.join('-' * (width + 1) + ':' for _ in cols) + '|')
    for r in rows:
        print('| %-14s | ' % r + ' | '.join(cell(r, c).rjust(width) for c in cols) + ' |')
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--build', default='build')
    ap.add_argument('--rounds', type=int, default=9)
    ap.add_argument('--jobs', type=int, default=6)
    ap.add_argument('--quick', default='3:2,3:4',
                    help='model:count pairs judged with twolame\'s quick mode')
    ap.add_argument('--json', help='also write every figure to this file')
    args = ap.parse_args()
    tool = os.path.abspath(os.path.join(args.build, 'bin', 'quality_encode'))
    if not os.access(tool, os.X_OK):
        sys.exit('quality.py: %s is not built' % tool)
    quick = [tuple(int(v) for v in p.split(':')) for p in args.quick.split(',') if p]
    names = encoder_names(quick)
    started = time.time()
    with tempfile.TemporaryDirectory(prefix='quindel-quality-') as work:
        signals = make_signals(work)
        results = {}
        cases = [(n, kbps) for kbps in STEREO_RATES + MONO_RATES for n in names + SPEEDS]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            # each encoder's delay at each rate, from the pink noise
            _, noise, _ = next(x for x in signals if x[0] == LAG_SIGNAL)
            for fu in [pool.submit(one_case, tool, work, n, kbps, LAG_SIGNAL, noise, None)
                       for n, kbps in cases]:
                key, m = fu.result()
                results[key] = m
            futures = [pool.submit(one_case, tool, work, n, kbps, s, raw, partials,
                                   results[(n, kbps, LAG_SIGNAL)]['lag'])
                       for n, kbps in cases for s, raw, partials in signals if s != LAG_SIGNAL]
            for fu in futures:
                key, m = fu.result()
                results[key] = m

        # speed 0's streams against the twolame command's, decoded: the same
        # samples? (The frames differ in the padding bit: the encoder
        # library pads as the standard asks, the command does not.)
        identical = {}
        for kbps in STEREO_RATES + MONO_RATES:
            for sig, _, _ in signals:
                a, b = (decode(os.path.join(work, '%s_%s_%d.mp2' % (sig, n, kbps))
                               .replace(' ', '_'), 1 if kbps in MONO_RATES else 2)[0]
                        for n in ('speed 0', 'twolame'))
                identical[(kbps, sig)] = a.shape == b.shape and bool(np.all(a == b))

        # all signals in one file, for the CPU rounds
        allraw = os.path.join(work, 'all.raw')
        with open(allraw, 'wb') as f:
            for _, raw, _ in signals:
                f.write(open(raw, 'rb').read())
        seconds = len(signals) * N / RATE
        cpu_names = names + SPEEDS
        cpu = cpu_rounds(tool, work, cpu_names, allraw, seconds, args.rounds)

    report(names, signals, results, cpu, seconds, args.rounds, quick, identical)
    if args.json:
        with open(args.json, 'w') as f:
            json.dump({'results': [[list(k), v] for k, v in results.items()], 'cpu': cpu}, f)
    print('(%.0f s)' % (time.time() - started))


def short(name):
    """A table column's name: m3 for model 3, m3q2 for it in quick mode."""
    return name.replace('model ', 'm').replace(' quick ', 'q').replace('ffmpeg mp2', 'ffmpeg')


def report(names, signals, results, cpu, seconds, rounds, quick, identical):
    cols = [short(n) for n in names]
    by_short = dict(zip(cols, names))
    sig_names = [s for s, _, _ in signals]
    errors = [(k, m['errors']) for k, m in results.items() if m['errors']]
    print('Decoder errors: %s\n' % ('none' if not errors else errors))
    print('Columns: m-1 ... m4 twolame\'s psychoacoustic models with the encoder library\'s '
          'settings (plain stereo); %s quick mode (the model on one frame in N); twolame: the '
          'twolame command at its defaults (model 3; its automatic mode makes plain stereo '
          'frames here); ffmpeg: its mp2 encoder.\n' % ', '.join('m%dq%d' % q for q in quick))

    for kbps in STEREO_RATES + MONO_RATES:
        layout = 'mono' if kbps in MONO_RATES else 'stereo'
        print('### %d kbit/s %s\n' % (kbps, layout))
        for key, title, digits in [('nmr', 'NMR dB', 1), ('mfr', 'MFR %', 0), ('snr', 'SNR dB', 1),
                                   ('segsnr', 'segSNR dB', 1), ('ttr', 'TTR dB', 0)]:
            rows = [s for s in sig_names if key in results[(names[0], kbps, s)]]
            table(title, rows, cols,
                  lambda r, c: fmt(results[(by_short[c], kbps, r)].get(key), digits))
        silent = [c for c in cols if results[(by_short[c], kbps, 'silence')].get('peak', 0) != 0]
        print('Silence decodes to digital silence: %s\n' %
              ('all' if not silent else 'all but ' + ', '.join(silent)))

    speed_report(names, sig_names, results, identical)
    summary(names, sig_names, results, cpu)

    print('### CPU at 128 kbit/s stereo, %.1f s of audio (all signals), median of %d rounds\n' %
          (seconds, rounds))
    print('| Encoder | CPU ms per s of audio | us a frame | against model 3 | lowest-highest |')
    print('|---|---:|---:|---:|---:|')
    frames_per_s = RATE / FRAME
    for n in names + SPEEDS:
        per_s, ratio, low, high = cpu[n]
        print('| %s | %.2f | %.0f | %.2f | %.2f-%.2f |' %
              (n, 1000 * per_s, 1e6 * per_s / frames_per_s, ratio, low, high))
    print()


# Measures where a higher figure is better, and the others; a cell counts as
# worse when it is worse by more than the tolerance.
HIGHER = {'snr': 0.5, 'segsnr': 0.5, 'ttr': 0.5, 'bw': 0.01}
LOWER = {'nmr': 0.5, 'mfr': 1.0, 'preecho': 0.5}


def worse_cells(results, a, b, signals):
    """The (rate, signal, measure, a's figure, b's figure) where a is worse."""
    out = []
    for kbps in STEREO_RATES + MONO_RATES:
        for s in signals:
            ma, mb = results[(a, kbps, s)], results[(b, kbps, s)]
            for key, tol in list(HIGHER.items()) + list(LOWER.items()):
                va, vb = ma.get(key), mb.get(key)
                if va is None or vb is None:
                    continue
                if (key in HIGHER and va < vb - tol) or (key in LOWER and va > vb + tol):
                    out.append((kbps, s, key, va, vb))
    return out


def summary(names, sig_names, results, cpu):
    """One row an encoder over every rate and signal: the table the speed
    scale is chosen from."""
    rates = STEREO_RATES + MONO_RATES
    cells = [(r, s) for r in rates for s in sig_names]
    best = {}
    for r, s in cells:
        v = [results[(n, r, s)].get('nmr') for n in names]
        v = [x for x in v if x is not None]
        if v:
            best[(r, s)] = min(v)
    print('### Summary over every rate and signal\n')
    print('NMR behind the best: how far the encoder\'s NMR lies above the best NMR any '
          'encoder reached on the same signal at the same rate (mean, and the worst case).\n')
    print('| Encoder | mean NMR dB | NMR behind the best, mean / worst dB (where) | mean SNR dB '
          '| mean segSNR dB | mean TTR dB | CPU against model 3 |')
    print('|---|---:|---:|---:|---:|---:|---:|')
    for n in names + SPEEDS:
        nmrs, behind, snrs, segs, ttrs = [], [], [], [], []
        worst = (-1e9, None)
        for r, s in cells:
            m = results[(n, r, s)]
            if m.get('nmr') is not None:
                nmrs.append(m['nmr'])
                gap = m['nmr'] - best[(r, s)]
                behind.append(gap)
                if gap > worst[0]:
                    worst = (gap, '%s, %d' % (s, r))
            for key, into in (('snr', snrs), ('segsnr', segs), ('ttr', ttrs)):
                if m.get(key) is not None and not np.isnan(m[key]):
                    into.append(m[key])
        print('| %s | %.1f | %.1f / %.1f (%s) | %.1f | %.1f | %.1f | %.2f |' %
              (n, np.mean(nmrs), np.mean(behind), worst[0], worst[1], np.mean(snrs),
               np.mean(segs), np.mean(ttrs), cpu[n][1]))
    print()


def speed_report(names, sig_names, results, identical):
    print('### The encoder library\'s speeds (its own streams), mean NMR dB over the signals\n')
    rates = STEREO_RATES + MONO_RATES
    print('| Speed | ' + ' | '.join('%d' % r for r in rates) + ' |')
    print('|---|' + '---:|' * len(rates))
    for sp in SPEEDS:
        cells = []
        for r in rates:
            v = [results[(sp, r, s)]['nmr'] for s in sig_names
                 if results[(sp, r, s)].get('nmr') is not None]
            cells.append('%.1f' % np.mean(v))
        print('| %s | ' % sp + ' | '.join(cells) + ' |')
    print()

    print('What speed 1 loses: its NMR less speed 0\'s, dB (above 0: more audible noise at '
          'speed 1)\n')
    table('speed 1 - 0', [s for s in sig_names if results[('speed 0', 128, s)].get('nmr')
                          is not None], ['%d' % r for r in rates],
          lambda s, r: fmt(results[('speed 1', int(r), s)]['nmr'] -
                           results[('speed 0', int(r), s)]['nmr']))

    cols = [short(n) for n in names] + ['speed 0', 'speed 1']
    by_short = dict(zip(cols, names + SPEEDS))
    print('The highest frequency kept, kHz (pink noise: the top of the last Layer II subband '
          'kept within 10 dB of the source), and pre-echo, dB (castanets: the coding noise in '
          'the 10 ms before each burst against the burst; lower is better)\n')
    table('kHz kept', ['%d' % r for r in rates], cols,
          lambda r, c: fmt(results[(by_short[c], int(r), 'pink noise')].get('bw')))
    table('pre-echo dB', ['%d' % r for r in rates], cols,
          lambda r, c: fmt(results[(by_short[c], int(r), 'castanets')].get('preecho')))

    bad = worse_cells(results, 'speed 0', 'twolame', sig_names)
    print('Speed 0 against the twolame command at its defaults, every rate, signal and measure: '
          '%s\n' % ('never worse (tolerance 0.5 dB, 1 % for MFR)' if not bad else
                     'worse in %d cells: %s' % (len(bad), bad)))
    differ = [k for k, same in identical.items() if not same]
    print('Speed 0\'s streams against the twolame command\'s, decoded sample for sample: %s\n' %
          ('identical at every rate on every signal' if not differ else
           'different in %d of %d: %s' % (len(differ), len(identical), differ)))


if __name__ == '__main__':
    main()
