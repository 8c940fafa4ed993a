#!/usr/bin/env python3
"""scripts/coawait-check on a sample of both kinds: it reports every co_await marked "flagged" in
tests/scripts/coawait-sample.cpp.txt, and nothing else."""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[2]
sample = root / "tests" / "scripts" / "coawait-sample.cpp.txt"
lines = sample.read_text(encoding="utf-8").splitlines()
expected = {number for number, line in enumerate(lines, 1)
            if "co_await" in line.split("//")[0] and re.search(r"//.*\bflagged\b", line)}
run = subprocess.run([sys.executable, str(root / "scripts" / "coawait-check"), str(sample)],
                     capture_output=True, text=True)
reported = {int(line.split(":")[1]) for line in run.stdout.splitlines()}
if run.returncode != 1 or reported != expected:
    print(run.stdout, run.stderr, sep="")
    print(f"expected lines {sorted(expected)}, reported {sorted(reported)}, "
          f"exit {run.returncode}")
    sys.exit(1)
print(f"coawait-check: the {len(expected)} flagged shapes reported, the others not")
