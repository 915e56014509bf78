#!/usr/bin/env python3
"""A host nobody here wrote (lv2apply, ecasound or lv2file) runs the built
bundle over 32-bit float WAV files at each rate, mono and stereo; its samples
must be exactly those that q7dec writes for the same files. With lv2apply,
lv2info must also list both plugins without a warning. The host vst3render
(ours, given with the VST3 module) renders through the VST3 bundle instead.
Usage: lv2apply_test.py Q7DEC LV2_BUILD_DIR WORK_DIR [HOST [VST3RENDER VST3_MODULE]]"""

import math
import os
import shutil
import struct
import subprocess
import sys

SKIP = 77
PLUGINS = {1: "http://q7audiodecoder.example.org/lv2/decoder#mono",
           2: "http://q7audiodecoder.example.org/lv2/decoder#stereo"}
RATES = (44100, 48000, 96000, 192000)
LEVEL = "-12.3"
FLOAT_TAG = 3
EXTENSIBLE_TAG = 0xFFFE


def write_float_wav(path, rate, channels, frames):
    """Canonical 44-byte header, IEEE float; tone and noise in loud and quiet bursts."""
    samples = []
    state = 7 + rate + channels
    for i in range(frames):
        amp = (0.5, 0.003, 0.2, 0.9)[(i * 20 // rate) % 4]
        for c in range(channels):
            state = (state * 1664525 + 1013904223) % 2**32
            noise = (state >> 8) / 2**24 - 0.5
            tone = math.sin(2 * math.pi * (200 + 90 * c) * i / rate)
            samples.append(amp * (0.6 * tone + 0.4 * noise))
    write_float_data(path, rate, channels, struct.pack("<%df" % len(samples), *samples))


def write_float_data(path, rate, channels, data):
    """Raw little-endian float samples under a canonical 44-byte header."""
    block_align = 4 * channels
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, FLOAT_TAG, channels, rate,
                                    rate * block_align, block_align, 32)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


def read_float_samples(path):
    """(channels, rate, raw sample bytes) of a 32-bit float WAV, walking its chunks."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise ValueError(path + ": not RIFF/WAVE")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = body
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == EXTENSIBLE_TAG:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag != FLOAT_TAG or bits != 32:
        raise ValueError("%s: not 32-bit float (tag %d, %d bits)" % (path, tag, bits))
    return channels, rate, data


def clipped(data):
    """Raw float samples limited to -1.0 .. 1.0."""
    values = struct.unpack("<%df" % (len(data) // 4), data)
    return struct.pack("<%df" % len(values), *(min(1.0, max(-1.0, v)) for v in values))


def run(args):
    done = subprocess.run(args, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s%s" % (args[0], done.returncode, done.stdout, done.stderr))
    return done


# How each host renders src into got with the level set, the Debian package
# that has it, and whether it clips its float output to full scale (the
# decoded signal goes beyond it in places, as decoding may).
HOSTS = {
    "lv2apply": (lambda uri, src, got, rate, channels:
                 ["lv2apply", "-i", src, "-o", got, "-c", "level", LEVEL, uri], "lilv-utils", False),
    # ecasound takes every control port in port order, outputs too, and sets
    # those it is not given to 0: level, latency, the band gains, enabled.
    "ecasound": (lambda uri, src, got, rate, channels:
                 ["ecasound", "-q", "-f:f32_le,%d,%d" % (channels, rate), "-i", src, "-o", got,
                  "-elv2:%s,%s,%s,1" % (uri, LEVEL, ",".join(["0"] * (1 + 4 * channels)))],
                 "ecasound", True),
    "lv2file": (lambda uri, src, got, rate, channels:
                ["lv2file", "-i", src, "-o", got, "-p", "level:" + LEVEL, "--ignore-clipping", uri],
                "lv2file", False),
    # One VST3 plugin takes either layout; the module instead of the URI.
    "vst3render": (lambda uri, src, got, rate, channels:
                   [sys.argv[5], sys.argv[6], src, got, LEVEL], None, False),
}


def main():
    q7dec, lv2_dir, work = sys.argv[1:4]
    host = sys.argv[4] if len(sys.argv) > 4 else "lv2apply"
    command, package, clips = HOSTS[host]
    for tool in (host, "lv2info") if host == "lv2apply" else (host,) if package else ():
        if shutil.which(tool) is None:
            print("SKIP: %s not installed (Debian package %s)" % (tool, package))
            return SKIP
    os.environ["LV2_PATH"] = os.path.abspath(lv2_dir) + ":/usr/lib/lv2"
    work = os.path.join(work, host)
    os.makedirs(work, exist_ok=True)
    failures = 0

    for uri in PLUGINS.values() if host == "lv2apply" else ():
        info = run(["lv2info", uri])
        noise = [l for l in (info.stdout + info.stderr).splitlines()
                 if "warning" in l.lower() or "error" in l.lower()]
        if uri not in info.stdout or noise or info.stderr.strip():
            print("FAIL lv2info %s: %s" % (uri, info.stderr.strip() or noise or "not listed"))
            failures += 1

    for channels, uri in PLUGINS.items():
        for rate in RATES:
            stem = os.path.join(work, "in_%d_%dch" % (rate, channels))
            src, ref, got = stem + ".wav", stem + "_q7dec.wav", stem + "_" + host + ".wav"
            # Half a second and a bit: several of q7dec's blocks, a short last one.
            write_float_wav(src, rate, channels, rate // 2 + 123)
            run([q7dec, "-q", "-f", "-l", LEVEL, "-o", ref, src])
            if os.path.exists(got):
                os.remove(got)
            run(command(uri, src, got, rate, channels))
            want, have = read_float_samples(ref), read_float_samples(got)
            if clips:
                want = want[:2] + (clipped(want[2]),)
            if want != have:
                first = next((i // 4 for i in range(0, min(len(want[2]), len(have[2])), 4)
                              if want[2][i:i + 4] != have[2][i:i + 4]), None)
                print("FAIL %d Hz %d ch: format %s vs %s, %d vs %d bytes, first differing sample %s"
                      % (rate, channels, want[:2], have[:2], len(want[2]), len(have[2]), first))
                failures += 1
            else:
                print("ok   %d Hz %d ch: %d samples identical" % (rate, channels, len(want[2]) // 4))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
