#!/usr/bin/env python3
"""The command's own A/V recording against ffmpeg doing the same job.

For each container, quindel-capture records S seconds in real time from
its tone device with its own test picture (--video testsrc), and ffmpeg,
at the same time, encodes the same pictures (the command's test picture
written by av_pictures, read as raw video from a pipe) and the same length
of a 1 kHz tone in real time (-re), at the same size, rate and codecs:
MPEG-2 video for .mpg and .ts, libx264 (veryfast, zerolatency) for .mkv
and .mp4, at the command's bit rate and a key picture a second, on the
command's number of threads, and libtwolame at 128 kbit/s with
psychoacoustic model 3 for the sound, into the same muxer with the same
options. The pairs of the small picture run all at once, those of full HD
one after the other; the two of a pair always together, so that the
machine's load is the same for both. The figure is each
process's own CPU time (user and system, all threads, start-up included),
per hour of recording, and their ratio; and the command's pictures
dropped.

Usage: bench_av_command.py BUILD [SECONDS] (default 60; 1920x1080 at 60
frames a second runs a third of it)
"""
import json
import os
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
HOST = os.path.join(BUILD, "bin", "quindel-capture")
PICTURES = os.path.join(BUILD, "bin", "av_pictures")

MUXERS = {
    "mpg": ["-f", "dvd"],
    "ts": ["-f", "mpegts"],
    "mkv": ["-f", "matroska", "-cluster_time_limit", "1000"],
    "mp4": ["-f", "mp4", "-movflags", "frag_keyframe+empty_moov+default_base_moof+delay_moov",
            "-frag_duration", "1000000"],
}


def start(argv, stdin=None, stdout=subprocess.DEVNULL):
    p = subprocess.Popen(argv, stdin=stdin, stdout=stdout)
    if stdin is not None:
        stdin.close()
    return p


def cpu_of(p):
    """Waits for p: its own user and system CPU seconds."""
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("bench-av: %s failed (%d)" % (p.args[0], p.returncode))
    return usage.ru_utime + usage.ru_stime


def threads(width, height, fps):
    """The command's encoder threads: one for every four million pixels a
    second, all the cores (0) when it wants as many."""
    wanted = -(-width * height * fps // 4000000)
    return 0 if wanted >= os.cpu_count() else max(1, wanted)


def video_args(ext, width, height, fps):
    rate = max(200000, width * height * fps // 4)
    common = ["-g", str(fps), "-bf", "0", "-b:v", str(rate),
              "-threads", str(threads(width, height, fps))]
    if ext in ("mpg", "ts"):
        return ["-c:v", "mpeg2video"] + common
    return ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency"] + common


def start_pair(work, ext, width, height, fps, seconds):
    """The command and ffmpeg on one container, both started now."""
    out = os.path.join(work, "quindel.%dx%d.%s" % (width, height, ext))
    host = start([HOST, "--device", "tone:1000", "--video", "testsrc",
                  "--video-size", "%dx%d" % (width, height), "--fps", str(fps),
                  "--seconds", str(seconds), "-o", out, "--json", "-q"], stdout=subprocess.PIPE)
    frames = int(seconds * fps)
    pictures = start([PICTURES, str(width), str(height), str(frames)], stdout=subprocess.PIPE)
    tone = "0.5*sin(2*PI*1000*t)"
    ffmpeg = start(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                    "-re", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height),
                    "-r", str(fps), "-i", "pipe:0",
                    "-re", "-f", "lavfi", "-i", "aevalsrc=%s|%s:s=44100:d=%s" % (tone, tone, seconds)]
                   + video_args(ext, width, height, fps)
                   + ["-c:a", "libtwolame", "-b:a", "128k", "-psymodel", "3", "-mode", "stereo",
                      "-shortest"] + MUXERS[ext]
                   + ["-y", os.path.join(work, "ffmpeg.%dx%d.%s" % (width, height, ext))],
                   stdin=pictures.stdout)
    return host, pictures, ffmpeg


def finish_pair(pair, seconds):
    host, pictures, ffmpeg = pair
    summary = host.stdout.read().decode()
    host_cpu = cpu_of(host)
    ffmpeg_cpu = cpu_of(ffmpeg)
    pictures.wait()
    dropped = json.loads(summary).get("video_frames_dropped")
    per_hour = 3600.0 / seconds
    return host_cpu * per_hour, ffmpeg_cpu * per_hour, dropped


def main():
    for tool in (HOST, PICTURES):
        if not os.access(tool, os.X_OK):
            sys.exit("bench-av: no %s (build it first)" % tool)
    rows = [(352, 288, 25, SECONDS), (1920, 1080, 60, SECONDS / 3)]
    print("| Picture | Container | quindel-capture, CPU s an hour | pictures dropped "
          "| ffmpeg, same job | Ratio |")
    print("|---|---|---|---|---|---|")
    containers = ("mpg", "ts", "mkv", "mp4")
    with tempfile.TemporaryDirectory() as work:
        for width, height, fps, seconds in rows:
            # Full HD one container at a time: four pairs at once would be
            # eight encoders of 1080p60 on a machine that others share.
            together = width * height <= 352 * 288
            pairs = [start_pair(work, ext, width, height, fps, seconds) if together else None
                     for ext in containers]
            for ext, pair in zip(containers, pairs):
                pair = pair or start_pair(work, ext, width, height, fps, seconds)
                host, ffmpeg, dropped = finish_pair(pair, seconds)
                print("| %dx%d at %d, %g s | .%s | %.1f | %s | %.1f | %.2f |"
                      % (width, height, fps, seconds, ext, host, dropped, ffmpeg, host / ffmpeg),
                      flush=True)


if __name__ == "__main__":
    main()
