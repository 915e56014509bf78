#!/bin/bash
# Decodes a list of WAV files as a Slurm job array, each task one slice:
#
#   sbatch --array=0-999 contrib/slurm/q7-decode-array.sh [-0] LIST [q7dec options...]
#
# LIST holds one input path per line, read as q7dec --files-from reads it (a
# CR before the line end is dropped, empty lines are skipped); with -0 the
# paths are separated by NUL bytes (find -print0), for names holding any
# byte. The array's T tasks (a range such as 0-999, with or without a step)
# share the list's paths in slices of equal size, ceil(paths / T), so
# --array=0-999 covers 100,000 files within Slurm's default MaxArraySize;
# Q7_CHUNK=C (sbatch --export=ALL,Q7_CHUNK=C) sets the slice instead: task i
# takes paths i*C+1 to i*C+C. Submit the same range again to finish a batch
# (with Q7_CHUNK, single tasks too: each task's first log line names its
# slice).
#
# Each task runs one q7dec over its slice (-0 --files-from -), which decodes
# each input to INPUT_dec.wav beside it with --skip-existing: an output only
# ever appears complete, so the job can be submitted again after a failure, a
# time limit or a cancelled task and decodes only what is missing. Every
# task writes its records, and q7dec's summary of its slice, into the folder
# Q7_REPORTS (default: q7dec-reports beside LIST), one file per output, each
# written whole under its own name: tasks on any machine share the folder,
# and a resubmission finds there the record that proves an output done.
# Options after LIST go to q7dec (for example -l -12.5 or -l auto).
# Q7DEC names the decoder (default: q7dec from PATH).
#
# The task exits with q7dec's status: 0 when every path decoded or was there,
# 1 when any failed (its record says why), 128 + the signal when a signal
# ended it (a resubmission finishes); 2 on a usage error.
#SBATCH --job-name=q7-decode
#SBATCH --cpus-per-task=1
set -u

usage() {
  echo "q7-decode-array: $1" >&2
  echo "q7-decode-array: usage: sbatch --array=0-N $0 [-0] LIST [q7dec options...]" >&2
  exit 2
}

nul=0
if [ "${1:-}" = -0 ]; then nul=1; shift; fi
list=${1:-}
[ -n "$list" ] || usage "no LIST"
{ [ -f "$list" ] && [ -r "$list" ]; } || usage "cannot read the list '$list'"
shift
q7dec=${Q7DEC:-q7dec}
task=${SLURM_ARRAY_TASK_ID:-}
case "$task" in '' | *[!0-9]*)
  usage "SLURM_ARRAY_TASK_ID is not set; submit with sbatch --array" ;;
esac

# The list's paths, each ended by a NUL, with the rules of q7dec --files-from.
paths() {
  if [ "$nul" -eq 1 ]; then
    LC_ALL=C sed -z '/^$/d' -- "$list"
  else
    LC_ALL=C sed 's/\r$//' -- "$list" | LC_ALL=C tr '\n' '\0' | LC_ALL=C sed -z '/^$/d'
  fi
}

count=$(paths | LC_ALL=C sed -z -n '$=' | tr -d '\0')
count=${count:-0}
number() { case "${1:-}" in '' | *[!0-9]*) return 1 ;; esac; }
chunk=${Q7_CHUNK:-}
slice=$task
if [ -z "$chunk" ]; then
  # The array's range, whatever it starts at and steps by, shares the whole list.
  min=${SLURM_ARRAY_TASK_MIN:-} max=${SLURM_ARRAY_TASK_MAX:-} step=${SLURM_ARRAY_TASK_STEP:-1}
  { number "$min" && number "$max" && number "$step" && [ "$step" -gt 0 ]; } ||
    usage "SLURM_ARRAY_TASK_MIN/MAX are not set; give Q7_CHUNK"
  slots=$(( (max - min) / step + 1 ))
  slice=$(( (task - min) / step ))
  chunk=$(( (count + slots - 1) / slots ))
  [ "$chunk" -ge 1 ] || chunk=1
fi
{ number "$chunk" && [ $(( 10#$chunk )) -gt 0 ]; } ||
  usage "Q7_CHUNK must be a positive number, not '$chunk'"
chunk=$(( 10#$chunk ))

first=$(( slice * chunk + 1 ))
last=$(( first + chunk - 1 ))
[ "$last" -le "$count" ] || last=$count
if [ "$first" -gt "$count" ]; then
  echo "q7-decode-array: task $task: nothing to do (the list has $count paths, $chunk per task)" >&2
  exit 0
fi

reports=${Q7_REPORTS:-$(dirname -- "$list")/q7dec-reports}
mkdir -p -- "$reports" || usage "cannot make the report folder '$reports'"
report=${reports%/}/
echo "q7-decode-array: task $task: paths $first to $last of $count" \
  "(alone: --array=$slice --export=ALL,Q7_CHUNK=$chunk); records in $report" >&2

threads=${SLURM_CPUS_PER_TASK:-1}
# The paths reach q7dec as NUL-separated data: nothing in a list is ever run
# or taken for an option.
paths | LC_ALL=C sed -z -n "${first},${last}p;${last}q" |
  "$q7dec" -j "$threads" --skip-existing --report "$report" "$@" -0 --files-from -
rc=$?
echo "q7-decode-array: task $task: q7dec exit $rc" >&2
exit "$rc"
