#!/usr/bin/env python3
"""Ardour's headless Lua tool (ardour7-lua, Debian package ardour) puts the
VST3 bundle on a mono and a stereo track of a 48 kHz session, bounces each
track with its processing and exports the session with that track alone
(32-bit float WAV, no normalizing, no dither) at one level; sets a second
level, saves, quits, loads the session again and renders both ways at the
level it finds. Every channel written must hold exactly q7dec's samples
(--format f32) at that level: no offset, and the fixture decodes beyond full
scale at the second level, where a clipping host would show. The plugin runs
in Ardour's own scanner, then in the tool, both with a throw-away HOME whose
~/.vst3 holds the build's bundle.
Usage: ardour_test.py Q7DEC VST3_MODULE WORK_DIR"""

import array
import glob
import os
import shutil
import signal
import subprocess
import sys

from lv2apply_test import SKIP, read_float_samples, write_float_data, write_float_wav

LUA_TOOL = "ardour7-lua"
RATE = 48000
# A second and a bit: many of the host's blocks and a short last one.
FRAMES = RATE + 1234
LEVELS = ("-10", "-24.5")
TRACK_CHANNELS = {"mono": 1, "stereo": 2}
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_session.lua")


def run(args, env):
    """Runs args in a process group of its own; on a hang, stops that group (by the child's id)."""
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise RuntimeError("%s did not finish in 120 s" % " ".join(args))
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (" ".join(args), proc.returncode, out))
    return out


def tagged(out, tag):
    """{(track, channel): value} from the Lua driver's "TAG track channel value" lines."""
    found = {}
    for line in out.splitlines():
        words = line.split(" ", 3)
        if words[0] == tag and len(words) == 4:
            found[(words[1], int(words[2]))] = words[3]
        elif words[0] == tag and len(words) == 3:
            found[words[1]] = words[2]
    return found


def channel(data, channels, c):
    """The raw float samples of channel c of interleaved data."""
    samples = array.array("f")
    samples.frombytes(data)
    return samples[c::channels].tobytes()


def host_channels(out, track):
    """(what, channel, rate, samples) of each channel the host wrote for track:
    the bounce's mono files and the export of the master bus."""
    written = []
    for (t, c), path in sorted(tagged(out, "RENDER").items()):
        if t == track:
            channels, rate, data = read_float_samples(path)
            written += [("bounce", c, rate, channel(data, channels, 0) if channels == 1 else b"")]
    exports = glob.glob(os.path.join(tagged(out, "EXPORT")[(track, 0)], "*.wav"))
    if len(exports) != 1:
        raise RuntimeError("%s: %d exported files" % (track, len(exports)))
    channels, rate, data = read_float_samples(exports[0])
    written += [("export", c, rate, channel(data, channels, c)) for c in range(channels)]
    return written


def compare(what, want, have):
    if want == have:
        print("ok   %s: %d samples identical" % (what, len(want) // 4))
        return 0
    a, b = array.array("f"), array.array("f")
    a.frombytes(want)
    b.frombytes(have)
    first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), None)
    print("FAIL %s: %d vs %d samples, first differing at %s%s" % (
        what, len(a), len(b), first, "" if first is None else " (%r vs %r)" % (a[first], b[first])))
    return 1


def main():
    q7dec, module, work = sys.argv[1:4]
    tool = shutil.which(LUA_TOOL)
    scanners = sorted(glob.glob("/usr/lib/ardour*/ardour-vst3-scanner"))
    if tool is None or not scanners:
        print("SKIP: %s or its VST3 scanner not installed (Debian package ardour)" % LUA_TOOL)
        return SKIP
    bundle = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(module))))

    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".vst3"))
    os.symlink(bundle, os.path.join(home, ".vst3", os.path.basename(bundle)))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    env.pop("DISPLAY", None)
    env["LD_LIBRARY_PATH"] = os.path.dirname(scanners[-1])

    # The tool reads plugins from the host's cache alone; its scanner fills it.
    scan = run([scanners[-1], "-f", os.path.join(home, ".vst3", os.path.basename(bundle))], env)
    if "Found Plugin: q7 Audio Decoder" not in scan:
        print("FAIL scanner:\n" + scan)
        return 1
    del env["LD_LIBRARY_PATH"]

    inputs, references = {}, {}
    for track, channels in TRACK_CHANNELS.items():
        inputs[track] = os.path.join(work, "%s.wav" % track)
        write_float_wav(inputs[track], RATE, channels, FRAMES)
        for level in LEVELS:
            ref = os.path.join(work, "%s_%s_q7dec.wav" % (track, level))
            run([q7dec, "-q", "-f", "--format", "f32", "-l", level, "-o", ref, inputs[track]], env)
            references[(track, level)] = read_float_samples(ref)
    peak = array.array("f")
    peak.frombytes(references[("stereo", LEVELS[1])][2])
    if max(abs(v) for v in peak) <= 1.0:
        print("FAIL fixture: the decoded signal stays within full scale, clipping would go unseen")
        return 1

    session, name = os.path.join(work, "session"), "q7render"
    lua = [tool, "--", SCRIPT]  # levels are negative: no options after this
    sources = tagged(run(lua + ["create", session, name, str(FRAMES)], env), "SOURCE")
    # Ardour keeps one mono file per channel: each gets that channel of the input.
    for (track, c), path in sources.items():
        channels, _, data = read_float_samples(inputs[track])
        write_float_data(path, RATE, 1, channel(data, channels, c))

    failures = 0
    first = run(lua + ["render", session, name, str(FRAMES), "a", LEVELS[0], LEVELS[1]], env)
    reloaded = run(lua + ["render", session, name, str(FRAMES), "b"], env)
    for track in TRACK_CHANNELS:
        loaded = float(tagged(reloaded, "LEVEL")[track])
        if abs(loaded - float(LEVELS[1])) > 1e-4:
            print("FAIL %s: level %s after the reload, %s saved" % (track, loaded, LEVELS[1]))
            failures += 1
        for out, level in ((first, LEVELS[0]), (reloaded, LEVELS[1])):
            latency = tagged(out, "LATENCY")[track]
            if latency != "0":
                print("FAIL %s: the host reports %s frames of latency" % (track, latency))
                failures += 1
            ref_channels, _, ref = references[(track, level)]
            written = host_channels(out, track)
            if sum(1 for w in written if w[0] == "bounce") < ref_channels:
                print("FAIL %s: %d channels bounced" % (track, len(written)))
                failures += 1
            # A mono track feeds the stereo plugin its one channel twice.
            for what, c, rate, samples in written:
                if rate != RATE:
                    print("FAIL %s %s: %d Hz" % (track, what, rate))
                    failures += 1
                    continue
                failures += compare("%s track %s, channel %d, level %s" % (track, what, c, level),
                                    channel(ref, ref_channels, c % ref_channels), samples)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
