#!/bin/sh
# What a large report costs --verify: 1,000 one-second files verified against
# their own 1,000 records, then against a report of 100,000 records (theirs
# among 99,000 of other files). The report is read once per run, so the
# second should cost at most about twice the first. Runs the two in turn,
# RUNS times each (3 by default), and prints the median of the ratios
# time(large report) / time(own records), with the load average.
#
#   bench/compare_verify.sh            uses build/cli/q7dec
#   Q7DEC=path/to/q7dec RUNS=5 FILES=200 bench/compare_verify.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
q7dec=${Q7DEC:-$root/build/cli/q7dec}
runs=${RUNS:-3}
files=${FILES:-1000}
records=${RECORDS:-100000}
[ -x "$q7dec" ] || { echo "compare_verify: no q7dec at $q7dec (build it first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "compare_verify: sox not found" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
sox -n -r 44100 -b 16 -c 1 "$tmp/one.wav" synth 1 pinknoise vol 0.3
mkdir "$tmp/in"
i=0
while [ "$i" -lt "$files" ]; do
  cp "$tmp/one.wav" "$tmp/in/f$i.wav"
  i=$((i + 1))
done
find "$tmp/in" -name 'f*.wav' | sort > "$tmp/list"
"$q7dec" -q -j 2 --report "$tmp/own.jsonl" --files-from "$tmp/list" >/dev/null 2>&1
# Other files' records: the first record under other names, as many as needed.
python3 - "$tmp/own.jsonl" "$tmp/large.jsonl" "$records" <<'PY'
import base64, json, sys
own = [line for line in open(sys.argv[1], encoding="utf-8") if '"type":"file"' in line]
first = json.loads(own[0])
with open(sys.argv[2], "w", encoding="utf-8") as out:
    for k in range(int(sys.argv[3]) - len(own)):
        r = dict(first)
        for side in ("input", "output"):
            s = dict(r[side])
            s["absolute_path"] = "/elsewhere/%d/%s" % (k, s["path"].rsplit("/", 1)[-1])
            s["absolute_path_bytes"] = base64.b64encode(s["absolute_path"].encode()).decode()
            r[side] = s
        out.write(json.dumps(r) + "\n")
    out.writelines(own)
PY

elapsed_ns() {
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "compare_verify: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo $((end - start))
}

ratios=""
n=0
while [ "$n" -lt "$runs" ]; do
  own=$(elapsed_ns "$q7dec" -q -j 2 --verify --report "$tmp/own.jsonl" --files-from "$tmp/list")
  large=$(elapsed_ns "$q7dec" -q -j 2 --verify --report "$tmp/large.jsonl" --files-from "$tmp/list")
  ratio=$(echo "$large $own" | awk '{printf "%.2f", $1 / $2}')
  echo "run $((n + 1)): own records $((own / 1000000)) ms, $records records $((large / 1000000)) ms: $ratio"
  ratios="$ratios $ratio"
  n=$((n + 1))
done
median=$(echo "$ratios" | tr ' ' '\n' | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
echo "median time(large report) / time(own records): $median (load: $(cut -d' ' -f1-3 /proc/loadavg))"
