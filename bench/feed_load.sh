#!/usr/bin/env bash
# Load on the loopback state feed, outside the test run:
#   GET /state throughput with wrk (4 connections), then the time from a watcher
#   event to its arrival on 32 open event streams.
# Usage: bench/feed_load.sh [build dir, default build/default] [seconds, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${2:-10}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh" >&2; exit 1; }

out=$(mktemp)
"$build/bench/feed_bench_server" 0 $((seconds + 5)) >"$out" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 50); do
  [ -s "$out" ] && break
  sleep 0.1
done
port=$(head -n1 "$out")
echo "== GET /state, 4 connections, ${seconds}s (HTTP/1.0: one request per connection)"
wrk -t2 -c4 -d"${seconds}s" --latency "http://127.0.0.1:${port}/state"
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true

echo "== watcher event to its arrival on open event streams"
"$build/bench/feed_stream_bench" --benchmark_min_time=2
