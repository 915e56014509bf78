#!/bin/bash
# Decodes a list of WAV files as a Slurm job array, each task its own lines:
#
#   sbatch --array=0-99 contrib/slurm/q7-decode-array.sh LIST [q7dec options...]
#
# LIST holds one input path per line. Task i decodes line i+1, or with
# Q7_CHUNK=N (sbatch --export=ALL,Q7_CHUNK=N) lines i*N+1 to i*N+N, so a
# list of L lines needs --array=0-$(( (L + N - 1) / N - 1 )). Each input is
# decoded to INPUT_dec.wav beside it, with its report INPUT_dec.wav.json
# beside that, by q7dec --skip-existing: an output only ever appears
# complete, so the job can be submitted again after a failure, a time limit
# or a cancelled task and decodes only what is missing. Options after LIST
# go to q7dec (for example -l -12.5 or -l auto). Q7DEC names the decoder
# (default: q7dec from PATH).
#
# The task exits 0 when every line decoded or was there, 1 when any input
# failed (its report says why), 2 on a usage error.
#SBATCH --job-name=q7-decode
#SBATCH --cpus-per-task=1
set -u

list=${1:-}
if [ -z "$list" ] || [ ! -r "$list" ]; then
  echo "q7-decode-array: usage: sbatch --array=0-N $0 LIST [q7dec options...]" >&2
  exit 2
fi
shift
q7dec=${Q7DEC:-q7dec}
chunk=${Q7_CHUNK:-1}
task=${SLURM_ARRAY_TASK_ID:-}
case "$chunk" in '' | *[!0-9]* | 0)
  echo "q7-decode-array: Q7_CHUNK must be a positive number, not '$chunk'" >&2
  exit 2 ;;
esac
case "$task" in '' | *[!0-9]*)
  echo "q7-decode-array: SLURM_ARRAY_TASK_ID is not set; submit with sbatch --array" >&2
  exit 2 ;;
esac

first=$(( task * chunk + 1 ))
last=$(( first + chunk - 1 ))
threads=${SLURM_CPUS_PER_TASK:-1}
status=0
line=0
# Paths are read as they are and passed after --: nothing in a list is
# ever run or taken for an option.
while IFS= read -r input || [ -n "$input" ]; do
  line=$(( line + 1 ))
  [ "$line" -lt "$first" ] && continue
  [ "$line" -gt "$last" ] && break
  [ -z "$input" ] && continue
  dir=$(dirname -- "$input")
  "$q7dec" -j "$threads" --skip-existing --report "$dir/" "$@" -- "$input"
  rc=$?
  echo "q7-decode-array: task $task line $line: exit $rc: $input" >&2
  # Ended by a signal (scancel, the time limit): stop here; a resubmission finishes.
  if [ "$rc" -ge 128 ]; then exit "$rc"; fi
  [ "$rc" -ne 0 ] && status=1
done < "$list"
exit "$status"
