#!/usr/bin/env bash
# Load on the loopback state feed, outside the test run:
#   GET /state throughput with wrk at 1, 8 and 64 connections (HTTP/1.0: one
#   request per connection) against three servers in interleaved rounds: the
#   feed (feed_bench_server), the floor (feed_floor: accept, answer and close
#   on one thread, checking nothing) and Python's standard-library threading
#   HTTP server (feed_python_anchor.py), each with a payload of the feed's
#   size; the median of the rounds and the ratios. Then the time from a
#   watcher event to its arrival on 32 open event streams.
# Usage: bench/feed_load.sh [build dir, default build/default] [seconds per run, default 5] [rounds, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${2:-5}
rounds=${3:-3}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh" >&2; exit 1; }

out=$(mktemp)
results=$(mktemp)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -f "$out" "$results"' EXIT

start() {
  case "$1" in
    feed) "$build/bench/feed_bench_server" 0 $((seconds + 5)) >"$out" & ;;
    floor) "$build/bench/feed_floor" $((seconds + 5)) >"$out" & ;;
    python) python3 bench/feed_python_anchor.py $((seconds + 5)) >"$out" & ;;
  esac
  server=$!
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.05
  done
  head -n1 "$out"
}

for round in $(seq "$rounds"); do
  for c in 1 8 64; do
    for which in feed floor python; do
      : >"$out"
      port=$(start "$which")
      threads=$(( c < 4 ? c : 4 ))
      rps=$(wrk -t"$threads" -c"$c" -d"${seconds}s" "http://127.0.0.1:${port}/state" | awk '/Requests\/sec/ {print $2}')
      kill "$server" 2>/dev/null || true
      wait "$server" 2>/dev/null || true
      server=""
      echo "$c $which $rps" >>"$results"
      echo "round $round, $c connection(s), $which: $rps req/s"
    done
  done
done

echo "== GET /state, median of $rounds rounds of ${seconds}s (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for c in ("1", "8", "64"):
    med = {w: statistics.median(float(r[2]) for r in rows if r[0] == c and r[1] == w) for w in ("feed", "floor", "python")}
    print(f"{c:>2} connection(s): feed {med['feed']:9.0f} req/s, floor {med['floor']:9.0f}, python {med['python']:8.0f}; "
          f"feed {med['feed'] / med['python']:.1f}x python, floor {med['floor'] / med['feed']:.2f}x the feed")
PY

echo "== watcher event to its arrival on open event streams"
"$build/bench/feed_stream_bench" --benchmark_min_time=2
