#!/usr/bin/env bash
# The cluster recipes for real: a single-node Slurm (munge, slurmctld and
# slurmd as root, everything in a temporary folder) runs
# contrib/slurm/q7-decode-array.sh over twelve files, one of them broken;
# then GNU parallel runs the README's recipe on the same table locally. Both
# must give the outputs of a plain q7dec run, reports that pass the schema,
# the broken file's failure, and decode nothing again when run a second
# time. Needs root and the packages slurmctld slurmd slurm-client munge
# parallel; usage: .ci/slurm-batch.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
q7dec=$root/$build/cli/q7dec
validate=(/usr/bin/python3 "$root/tests/cli/validate_reports.py" "$root/docs/q7dec-report.schema.json")
started=$SECONDS

work=$(mktemp -d /tmp/q7-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop_daemons() {
  # By PID, newest first.
  for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/munged.pid"; do
    if [ -s "$pidfile" ]; then
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  done
  rm -rf "$work"
}
trap stop_daemons EXIT
fail() { echo "slurm-batch: FAIL: $*" >&2; exit 1; }

# --- the table: eleven good files of several formats and one broken file
make_inputs() {
  local dir=$1
  mkdir -p "$dir/a" "$dir/b c"
  local i=0
  for fmt in "-r 44100 -c 1 -b 16" "-r 48000 -c 2 -b 24" "-r 96000 -c 2 -b 32 -e floating-point" \
             "-r 48000 -c 3 -b 16"; do
    for sub in a "b c" a; do
      [ $i -ge 11 ] && break
      # shellcheck disable=SC2086
      sox -n $fmt "$dir/$sub/tape $i.wav" synth 1.5 pinknoise vol 0.3
      i=$((i + 1))
    done
  done
  head -c 3000 /dev/urandom > "$dir/b c/broken.wav"
  find "$dir" -name '*.wav' | sort > "$dir/list.txt"
}

# Outputs as plain q7dec makes them, reports valid, the broken file failed.
check_table() {
  local dir=$1 ref=$2
  local n=0
  while IFS= read -r input; do
    local out=${input%.wav}_dec.wav report
    report=${out}.json
    [ -f "$report" ] || fail "no report for $input"
    if [ "$(basename "$input")" = broken.wav ]; then
      [ ! -e "$out" ] || fail "an output for the broken file"
      /usr/bin/python3 - "$report" <<'PY' || fail "broken file's record: $report"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["status"] == "failed" and r["exit_status"] == 1 and r["error"], r
PY
      continue
    fi
    local plain=$ref/${input#"$dir"/}
    mkdir -p "$(dirname "$plain")"
    "$q7dec" -q -f -o "$plain" -- "$input"
    cmp -s "$out" "$plain" || fail "$out differs from plain q7dec"
    n=$((n + 1))
  done < "$dir/list.txt"
  [ "$n" -eq 11 ] || fail "$n outputs checked, not 11"
  "${validate[@]}" "$dir/a" "$dir/b c" >/dev/null || fail "reports do not pass the schema"
}

# Device and inode of every output: a second decode would replace them.
outputs_id() { find "$1" -name '*_dec.wav' -printf '%p %i %T@\n' | sort; }

# --- single-node Slurm
export SLURM_CONF=$work/slurm.conf
host=$(hostname -s)
mem=$(awk '/MemTotal/ { print int($2 / 1024 / 2) }' /proc/meminfo)
cpus=$(nproc)
mkdir -p "$work/munge" "$work/spool" "$work/state"
chown munge:munge "$work/munge"
chmod 711 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chown munge:munge "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
su -s /bin/sh munge -c "munged --socket='$work/munge/socket' --key-file='$work/munge/munge.key' \
  --pid-file='$work/munge/munged.pid' --log-file='$work/munge/munged.log' \
  --seed-file='$work/munge/munged.seed'"
cat > "$SLURM_CONF" <<CONF
ClusterName=q7ci
SlurmctldHost=$host
SlurmctldPort=16817
SlurmdPort=16818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=600
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
NodeName=$host CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=q7 Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld
slurmd
for _ in $(seq 60); do
  sinfo -h -o %t 2>/dev/null | grep -q idle && break
  sleep 1
done
sinfo -h -o %t | grep -q idle || { cat "$work"/*.log >&2; fail "the node never became idle"; }
echo "slurm-batch: cluster up after $((SECONDS - started)) s"

make_inputs "$work/slurm"
lines=$(wc -l < "$work/slurm/list.txt")
mkdir -p "$work/logs"
# One line per task, then the whole again in chunks of five: nothing twice.
sbatch --wait --array=0-$((lines - 1)) -o "$work/logs/one-%a.out" \
  --export=ALL,Q7DEC="$q7dec" contrib/slurm/q7-decode-array.sh "$work/slurm/list.txt" >/dev/null \
  && fail "the array reported success with a broken input"
job=$(squeue -h -o %A 2>/dev/null | head -1 || true)
[ -z "$job" ] || fail "jobs still queued: $job"
# Every task's exit as the controller saw it: only the broken file's task failed.
failed=$(scontrol show job -o | grep -c 'ExitCode=1:0' || true)
[ "$failed" -eq 1 ] || fail "$failed tasks failed, expected the broken file's alone"
check_table "$work/slurm" "$work/plain-slurm"
before=$(outputs_id "$work/slurm")
sbatch --wait --array=0-$(((lines + 4) / 5 - 1)) -o "$work/logs/chunk-%a.out" \
  --export=ALL,Q7DEC="$q7dec",Q7_CHUNK=5 contrib/slurm/q7-decode-array.sh \
  "$work/slurm/list.txt" >/dev/null || true
[ "$(outputs_id "$work/slurm")" = "$before" ] || fail "resubmitting decoded again"
grep -q "exists, skipped" "$work"/logs/chunk-*.out || fail "resubmission skipped nothing"
grep -h "elapsed time" "$work"/logs/chunk-*.out && fail "resubmission decoded"
echo "slurm-batch: job array checked after $((SECONDS - started)) s"

# --- GNU parallel, the README's recipe on this machine
make_inputs "$work/parallel"
recipe() {
  parallel --will-cite --joblog "$work/parallel.log" --resume-failed -j 2 \
    "$q7dec" -j 1 --skip-existing --report {//}/ -- {} :::: "$work/parallel/list.txt"
}
recipe > "$work/parallel.out" 2>&1 && fail "parallel reported success with a broken input"
failed=$(awk 'NR > 1 && $7 != 0' "$work/parallel.log" | wc -l)
[ "$failed" -eq 1 ] || fail "$failed parallel jobs failed, expected 1"
check_table "$work/parallel" "$work/plain-parallel"
before=$(outputs_id "$work/parallel")
recipe > "$work/parallel2.out" 2>&1 || true
[ "$(outputs_id "$work/parallel")" = "$before" ] || fail "parallel's second run decoded again"
echo "slurm-batch: passed in $((SECONDS - started)) s"
