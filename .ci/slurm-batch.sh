#!/usr/bin/env bash
# The cluster recipes for real: a single-node Slurm (munge, slurmctld and
# slurmd as root, everything in a temporary folder) runs
# contrib/slurm/q7-decode-array.sh over a NUL-separated list of twelve files
# (several formats, an upper-case .WAV, a name that is not UTF-8, a name
# with a newline, one broken file) in four tasks; then the broken file is
# mended and the array submitted again over a CRLF list: it decodes that
# file and nothing else. GNU parallel runs the README's recipe over the same
# files locally. Both must give the outputs of plain q7dec, reports that
# pass the schema and q7-report-csv, the broken file's failure, and decode
# nothing again when run a second time. Needs root and the packages
# slurmctld slurmd slurm-client munge parallel; usage: .ci/slurm-batch.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
q7dec=$root/$build/cli/q7dec
validate=(/usr/bin/python3 "$root/tests/cli/validate_reports.py" "$root/docs/q7dec-report.schema.json")
started=$SECONDS

work=$(mktemp -d /tmp/q7-slurm.XXXXXX)
chmod 755 "$work"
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

# --- the table: eleven good files of several formats, one broken file
# Made once; each recipe decodes its own copy.
make_inputs() {
  local dir=$1 i=0
  mkdir -p "$dir/a" "$dir/b c"
  for fmt in "-r 44100 -c 1 -b 16" "-r 48000 -c 2 -b 24" "-r 96000 -c 2 -b 32 -e floating-point" \
             "-r 48000 -c 3 -b 16"; do
    for sub in a "b c"; do
      # shellcheck disable=SC2086
      sox -R -n $fmt "$dir/$sub/tape $i.wav" synth 1.5 pinknoise vol 0.3
      i=$((i + 1))
    done
  done
  sox -R -n -r 48000 -c 2 -b 16 "$dir/a/LOUD.WAV" synth 1.5 pinknoise vol 0.3
  sox -R -n -r 44100 -c 1 -b 16 "$dir/b c/"$'caf\xe9.wav' synth 1.5 pinknoise vol 0.3
  sox -R -n -r 48000 -c 2 -b 16 "$dir/a/"$'two\nlines.wav' synth 1.5 pinknoise vol 0.3
  head -c 3000 /dev/urandom > "$dir/b c/broken.wav"
}

# The README's list: every WAV file but the outputs, NUL-separated.
make_list() { find "$1" -iname '*.wav' ! -iname '*_dec.wav' -print0 | sort -z > "$1/list0"; }

output_of() { local stem=${1%.*}; printf '%s' "${stem}_dec.${1##*.}"; }

# The outputs of plain q7dec, one run per input.
make_reference() {
  local dir=$1 ref=$2 input plain
  while IFS= read -r -d '' input; do
    plain=$ref/$(output_of "${input#"$dir"/}")
    mkdir -p "$(dirname "$plain")"
    "$q7dec" -q -f -o "$plain" -- "$input" || [ "$(basename "$input")" = broken.wav ] ||
      fail "plain q7dec failed on $input"
  done < "$dir/list0"
}

# Outputs as plain q7dec makes them, none for the broken file while it is
# broken; the records in REPORTS... (files or folders of *.json) valid, and
# q7-report-csv's newest of each output decoded, the broken file's BROKEN.
check_table() {
  local dir=$1 broken=$2 n=0 input out
  shift 2
  while IFS= read -r -d '' input; do
    out=$(output_of "$input")
    if [ "$(basename "$input")" = broken.wav ] && [ "$broken" = failed ]; then
      [ ! -e "$out" ] || fail "an output for the broken file"
      continue
    fi
    cmp -s "$out" "$work/ref/$(output_of "${input#"$dir"/}")" || fail "$out differs from plain q7dec"
    n=$((n + 1))
  done < "$dir/list0"
  local expected
  expected=$(tr -cd '\0' < "$dir/list0" | wc -c)
  [ "$broken" = decoded ] || expected=$((expected - 1))
  [ "$n" -eq "$expected" ] || fail "$n outputs checked, not $expected"
  "${validate[@]}" "$@" >/dev/null || fail "reports do not pass the schema"
  "$root/contrib/q7-report-csv" "$@" > "$work/table.csv" || fail "q7-report-csv found damage"
  /usr/bin/python3 - "$work/table.csv" "$dir/list0" "$broken" <<'PY' || fail "records of $dir: $*"
import csv, os, sys
rows = {r["output"]: r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8"))}
inputs = open(sys.argv[2], "rb").read().split(b"\0")[:-1]
assert len(rows) == len(inputs), (len(rows), len(inputs))
for r in rows.values():
    want = sys.argv[3] if r["input"].endswith("/broken.wav") else "decoded"
    assert r["status"] == want, r
    assert (r["exit_status"] == "1") == (want == "failed") and bool(r["error"]) == (want == "failed"), r
PY
}

# Inode and modification time of every output: a second decode would replace them.
outputs_id() { find "$1" -iname '*_dec.wav' -printf '%p %i %T@\n' | sort; }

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

make_inputs "$work/in"
make_list "$work/in"
make_reference "$work/in" "$work/ref"
cp -a "$work/in" "$work/slurm"
cp -a "$work/in" "$work/parallel"
for dir in "$work/slurm" "$work/parallel"; do make_list "$dir"; done
mkdir -p "$work/logs"

# Task exits as the controller saw them, "0:0 1:0 ..." in task order.
task_exits() {
  scontrol show job -o "$1" | sed -n 's/.*ArrayTaskId=\([0-9]*\).* ExitCode=\([0-9:]*\).*/\1 \2/p' |
    sort -n | awk '{ printf "%s%s", (NR > 1 ? " " : ""), $2 }'
}

# Twelve paths in four tasks of three, NUL-separated: only the broken file's task fails.
job=$(sbatch --parsable --wait --array=0-3 -o "$work/logs/first-%a.out" \
  --export=ALL,Q7DEC="$q7dec" contrib/slurm/q7-decode-array.sh -0 "$work/slurm/list0") &&
  fail "the array reported success with a broken input"
job=${job%%;*}
exits=$(task_exits "$job")
failed=$(tr ' ' '\n' <<< "$exits" | grep -c '^1:0$' || true)
ok=$(tr ' ' '\n' <<< "$exits" | grep -c '^0:0$' || true)
{ [ "$failed" -eq 1 ] && [ "$ok" -eq 3 ]; } || {
  cat "$work"/logs/first-*.out >&2
  fail "task exits $exits, expected the broken file's task alone to fail (1:0)"
}
check_table "$work/slurm" failed "$work/slurm/q7dec-reports"
before=$(outputs_id "$work/slurm")

# The broken file mended, the array again over a CRLF list in tasks of four
# (a newline list cannot hold the name with a newline; its output is there):
# the mended file is decoded, nothing else again.
cp "$work/in/a/tape 0.wav" "$work/slurm/b c/broken.wav"
cp "$work/in/a/tape 0.wav" "$work/in/b c/broken.wav"
"$q7dec" -q -f -o "$work/ref/b c/broken_dec.wav" -- "$work/in/b c/broken.wav"
while IFS= read -r -d '' input; do
  case "$input" in *$'\n'*) ;; *) printf '%s\r\n' "$input" ;; esac
done < "$work/slurm/list0" > "$work/slurm/list-crlf.txt"
sbatch --wait --array=0-2 -o "$work/logs/again-%a.out" \
  --export=ALL,Q7DEC="$q7dec",Q7_CHUNK=4 contrib/slurm/q7-decode-array.sh \
  "$work/slurm/list-crlf.txt" >/dev/null || {
  cat "$work"/logs/again-*.out >&2
  fail "the resubmission over the CRLF list failed"
}
check_table "$work/slurm" decoded "$work/slurm/q7dec-reports"
after=$(outputs_id "$work/slurm")
[ "$(grep -av '/broken_dec.wav ' <<< "$after")" = "$before" ] || { diff <(echo "$before") <(echo "$after") >&2; cat "$work"/logs/again-*.out >&2; fail "resubmitting decoded again"; }
grep -aq '/broken_dec.wav ' <<< "$after" || fail "the mended file was not decoded"
echo "slurm-batch: job array checked after $((SECONDS - started)) s"

# --- GNU parallel, the README's recipe on this machine
recipe() {
  parallel -0 --will-cite --joblog "$work/parallel.log" --resume-failed -j 2 \
    "$q7dec" -j 1 --skip-existing --report '{//}/' -- '{}' :::: "$work/parallel/list0"
}
recipe > "$work/parallel.out" 2>&1 && fail "parallel reported success with a broken input"
failed=$(awk 'NR > 1 && $7 != 0' "$work/parallel.log" | wc -l)
[ "$failed" -eq 1 ] || { cat "$work/parallel.out" >&2; fail "$failed parallel jobs failed, expected 1"; }
check_table "$work/parallel" failed "$work/parallel/a" "$work/parallel/b c"
before=$(outputs_id "$work/parallel")
recipe > "$work/parallel2.out" 2>&1 || true
[ "$(outputs_id "$work/parallel")" = "$before" ] || fail "parallel's second run decoded again"
echo "slurm-batch: passed in $((SECONDS - started)) s"
