#!/usr/bin/env python3
"""The command's own A/V recording against ffmpeg doing the same job.

For each container, quindel-capture records S seconds on the simulated
clock (as fast as the processor allows) from its tone device with its own
test picture (--video testsrc), and ffmpeg encodes the same pictures (the
command's test picture written by av_pictures, read as raw video from a
pipe) and the same length of a 1 kHz tone, at the same size, rate and
codecs: MPEG-2 video for .mpg and .ts, libx264 (veryfast, zerolatency) for
.mkv and .mp4, at the command's bit rate and a key picture a second, and
libtwolame at 128 kbit/s with psychoacoustic model 3 for the sound, into
the same muxer. The figure is each process's own CPU time (user and
system, all threads), per hour of recording, and their ratio; the pairs run
one after the other in one run.

Usage: bench_av_command.py BUILD [SECONDS]
"""
import os
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
HOST = os.path.join(BUILD, "bin", "quindel-capture")
PICTURES = os.path.join(BUILD, "bin", "av_pictures")

MUXERS = {
    "mpg": ["-f", "dvd"],
    "ts": ["-f", "mpegts"],
    "mkv": ["-f", "matroska", "-cluster_time_limit", "1000"],
    "mp4": ["-f", "mp4", "-movflags", "frag_keyframe+empty_moov+default_base_moof+delay_moov",
            "-frag_duration", "1000000"],
}


def cpu_of(argv, stdin=None):
    """Runs argv: its own user and system CPU seconds."""
    p = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL)
    if stdin is not None:
        stdin.close()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("bench-av: %s failed (%d)" % (argv[0], p.returncode))
    return usage.ru_utime + usage.ru_stime


def video_args(ext, width, height, fps):
    rate = max(200000, width * height * fps // 4)
    common = ["-g", str(fps), "-bf", "0", "-b:v", str(rate)]
    if ext in ("mpg", "ts"):
        return ["-c:v", "mpeg2video"] + common
    return ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency"] + common


def measure(work, ext, width, height, fps, seconds):
    out = os.path.join(work, "quindel." + ext)
    host = cpu_of([HOST, "--simulate", "--device", "tone:1000", "--video", "testsrc",
                   "--video-size", "%dx%d" % (width, height), "--fps", str(fps),
                   "--seconds", str(seconds), "-o", out, "-q"])
    size = os.path.getsize(out)
    frames = int(seconds * fps)
    pictures = subprocess.Popen([PICTURES, str(width), str(height), str(frames)],
                                stdout=subprocess.PIPE)
    tone = "0.5*sin(2*PI*1000*t)"
    ffmpeg = cpu_of(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                     "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height),
                     "-r", str(fps), "-i", "pipe:0",
                     "-f", "lavfi", "-i", "aevalsrc=%s|%s:s=44100:d=%s" % (tone, tone, seconds)]
                    + video_args(ext, width, height, fps)
                    + ["-c:a", "libtwolame", "-b:a", "128k", "-psymodel", "3", "-mode", "stereo",
                       "-shortest"] + MUXERS[ext] + ["-y", os.path.join(work, "ffmpeg." + ext)],
                    stdin=pictures.stdout)
    pictures.wait()
    per_hour = 3600.0 / seconds
    return host * per_hour, ffmpeg * per_hour, size


def main():
    for tool in (HOST, PICTURES):
        if not os.access(tool, os.X_OK):
            sys.exit("bench-av: no %s (build it first)" % tool)
    rows = [(352, 288, 25, SECONDS), (1920, 1080, 60, SECONDS / 6)]
    print("| Picture | Container | quindel-capture, CPU s an hour | ffmpeg, same job | Ratio |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        for width, height, fps, seconds in rows:
            for ext in ("mpg", "ts", "mkv", "mp4"):
                host, ffmpeg, _ = measure(work, ext, width, height, fps, seconds)
                print("| %dx%d at %d, %g s | .%s | %.1f | %.1f | %.2f |"
                      % (width, height, fps, seconds, ext, host, ffmpeg, host / ffmpeg),
                      flush=True)


if __name__ == "__main__":
    main()
