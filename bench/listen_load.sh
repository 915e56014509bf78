#!/bin/sh
# Listening under load: the window's listening path (build/bench/q7listenbench
# over the window's player and sound server output) and, as the yardstick,
# pacat --latency-msec=120 playing q7dec's output of the same file, each on
# a private PulseAudio server (float null sinks at 44.1 and 192 kHz, started
# and stopped here by its PID). The sink's monitor is recorded with parec;
# gaps are runs of exact silence of 5 ms or more inside a programme (pink
# noise) that is never silent, and every frame heard is compared with
# q7dec's float output.
#
# Loads: light = one busy loop per core (stress-ng --cpu N) and a q7dec -j 2
# batch; heavy = stress-ng --cpu 16 and the same batch. Then jumps, level
# changes and Play after Stop, idle and under the light load, timed from the
# call to the new sound heard (the frame handed to the server plus the
# server's latency then), with and without decoder states kept.
#
# The players run as the user AS (default nobody when started as root: no
# nice raise, no real-time limit); the server and the recorder run as the
# caller, the recorder at nice -10 where permitted, being the instrument.
#
#   bench/listen_load.sh
#   RUNS=5 SECONDS_PLAYED=60 LOADS="light heavy" RATES="44100 192000" bench/listen_load.sh
#   LOADS= JUMPS=5 JUMP_MODES="kept preroll" bench/listen_load.sh   (jumps only)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bench=$build/bench/q7listenbench
q7dec=$build/cli/q7dec
runs=${RUNS:-3}
secs=${SECONDS_PLAYED:-60}
loads=${LOADS-light heavy}
rates=${RATES:-44100 192000}
clients=${CLIENTS:-window pacat}
jumps=${JUMPS:-5}
# kept: the decoder states along the file kept first, as the window's
# overview pass keeps them; preroll: none, every jump decodes its pre-roll.
jump_modes=${JUMP_MODES:-kept preroll}
for tool in pulseaudio pactl parec pacat stress-ng sox; do
  command -v $tool >/dev/null || { echo "listen_load: $tool is not installed" >&2; exit 1; }
done
[ -x "$bench" ] && [ -x "$q7dec" ] || { echo "listen_load: build q7listenbench and q7dec first" >&2; exit 1; }
cores=$(nproc)

work=$(mktemp -d /tmp/q7listen.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/run" "$work/home" "$work/batch"
chmod 700 "$work/run"
chmod 777 "$work/home"

if [ "$(id -u)" = 0 ]; then
  as=${AS:-nobody}
  run_as() { runuser -u "$as" -- env HOME="$work/home" PULSE_SERVER="unix:$work/native" "$@"; }
else
  as=$(id -un)
  run_as() { env HOME="$work/home" PULSE_SERVER="unix:$work/native" "$@"; }
fi

server=; rec=; stress=; batch=
stop_pid() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
stop_group() { [ -n "$1" ] && kill -- "-$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() {
  stop_pid "$rec"; stop_pid "$stress"; stop_group "$batch"; stop_pid "$server"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The programme: pink noise, never silent, a little longer than played.
len=$((secs + 5))
[ "$len" -lt 45 ] && len=45
for rate in $rates; do
  sox -q -n -b 16 -r "$rate" -c 2 "$work/prog$rate.wav" synth "$len" pinknoise tremolo 3 40 gain -6
  "$q7dec" -q -f --format f32 -o "$work/ref$rate.wav" "$work/prog$rate.wav"
done
# The batch's inputs: a minute at 44.1 kHz, four times.
sox -q -n -b 16 -r 44100 -c 2 "$work/batch/in1.wav" synth 60 pinknoise gain -6
for i in 2 3 4; do cp "$work/batch/in1.wav" "$work/batch/in$i.wav"; done

export HOME="$work" XDG_RUNTIME_DIR="$work/run"
pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disallow-exit \
  --load="module-null-sink sink_name=s44100 rate=44100 channels=2 format=float32le norewinds=1" \
  --load="module-null-sink sink_name=s192000 rate=192000 channels=2 format=float32le norewinds=1" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  >"$work/server.log" 2>&1 &
server=$!
export PULSE_SERVER="unix:$work/native"
i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -gt 100 ] && { echo "listen_load: the server did not answer" >&2; exit 1; }
  sleep 0.1
done
chmod 777 "$work/native"

start_load() {
  case $1 in
    light) n=$cores ;;
    heavy) n=16 ;;
  esac
  stress-ng --cpu "$n" --quiet >/dev/null 2>&1 &
  stress=$!
  setsid sh -c "while :; do '$q7dec' -q -f -j 2 '$work'/batch/in?.wav >/dev/null 2>&1; done" &
  batch=$!
  sleep 3
}
stop_load() { stop_pid "$stress"; stress=; stop_group "$batch"; batch=; }

# One recording of CLIENT playing at RATE: prints the comparison's line.
record() {
  client=$1 rate=$2
  rm -f "$work/cap.raw"
  nice -n -10 parec -d "s$rate.monitor" --raw --format=float32le --rate="$rate" --channels=2 \
    --latency-msec=20 "$work/cap.raw" 2>/dev/null &
  rec=$!
  sleep 1
  case $client in
    window) PULSE_SINK="s$rate" run_as "$bench" play "$work/prog$rate.wav" "$secs" >"$work/play.out" ;;
    pacat)
      PULSE_SINK="s$rate" run_as timeout "$secs" pacat --latency-msec=120 -d "s$rate" \
        --file-format=wav "$work/ref$rate.wav" || true
      echo >"$work/play.out" ;;
  esac
  sleep 0.5
  stop_pid "$rec"; rec=
  "$bench" compare "$work/cap.raw" "$work/ref$rate.wav" "$rate" | tr -d '\n'
  printf ' %s load %s\n' "$(cat "$work/play.out")" "$(cut -d' ' -f1 /proc/loadavg)"
}

echo "players run as $as; $cores cores; ${secs} s each; $runs runs"
for load in $loads; do
  start_load "$load"
  for rate in $rates; do
    for client in $clients; do
      r=0
      while [ $r -lt "$runs" ]; do
        r=$((r + 1))
        printf '%s %s %s run %d: ' "$load" "$rate" "$client" "$r"
        record "$client" "$rate"
      done
    done
  done
  stop_load
done

if [ "$jumps" -gt 0 ]; then
  for load in idle light; do
    [ $load = light ] && start_load light
    for rate in $rates; do
      for mode in $jump_modes; do
        echo "jumps, level changes and resumes, $load, $rate Hz, $mode (load $(cut -d' ' -f1 /proc/loadavg)):"
        PULSE_SINK="s$rate" run_as "$bench" jumps "$work/prog$rate.wav" "$jumps" -10 "$mode"
      done
    done
    stop_load
  done
fi
