#!/usr/bin/env python3
"""The audit trail's hash chain verified in plain Python, as a yardstick for
the program's own verify: the same month files, the same canonical form
(json.dumps with sorted keys, no blanks, ASCII escapes) and the same checks
(a JSON object per line, its seq, the previous-hash link, its own hash, no
gap in the sequence).

Usage: audit_verify.py <audit folder> [runs]
Prints the records verified and the best and median wall time of the runs.
"""
import hashlib
import json
import os
import re
import statistics
import sys
import time

MONTH_FILE = re.compile(r"^audit-[0-9]{4}-[0-9]{2}\.jsonl$")


def verify(folder):
    expected = "genesis"
    last_seq = 0
    records = 0
    for name in sorted(n for n in os.listdir(folder) if MONTH_FILE.match(n)):
        with open(os.path.join(folder, name), "rb") as f:
            text = f.read().decode("utf-8")
        for line in text.splitlines():
            if not line.strip():
                continue
            record = json.loads(line)
            if not isinstance(record, dict):
                return False, records, f"{name}: line is not JSON"
            seq = record.get("seq")
            if not isinstance(seq, int) or isinstance(seq, bool):
                return False, records, f"{name}: missing seq"
            if record.get("prev") != expected:
                return False, records, f"record {seq}: previous-hash link does not match"
            body = {k: v for k, v in record.items() if k != "hash"}
            canonical = json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=True)
            digest = hashlib.sha256(canonical.encode("utf-8")).hexdigest()
            if record.get("hash") != digest:
                return False, records, f"record {seq}: record hash does not match its content"
            if records > 0 and seq != last_seq + 1:
                return False, records, f"record {seq}: sequence gap after {last_seq}"
            expected = digest
            last_seq = seq
            records += 1
    return True, records, ""


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        ok, records, reason = verify(sys.argv[1])
        times.append(time.perf_counter() - start)
        if not ok:
            print(f"chain BROKEN after {records} records: {reason}")
            return 1
    print(f"python {sys.version.split()[0]}: {records} records, chain intact; "
          f"best {min(times) * 1000:.0f} ms, median {statistics.median(times) * 1000:.0f} ms over {runs} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
