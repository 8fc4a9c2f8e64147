#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The text store's benchmark: generates the 100 MB and 200 MB documents and a 200 MB
non-Latin one (gen.py), then runs qolm-bench-store on each and prints its table, every figure
beside the machine's limits measured in the same run. Needs a build configured with
-DQOLM_BUILD_BENCH=ON. The JSON lines go to OUT/store.jsonl."""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"))
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--docs", default="words-100M.txt,words-200M.txt,nonlatin-200M.txt")
    args = parser.parse_args()
    docs = os.path.join(args.out, "docs")
    subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), "--out", docs,
                    "--sizes", "100,200", "--long-line", "0", "--non-latin", "200"], check=True)
    program = os.path.join(args.build, "bench", "qolm-bench-store")
    with open(os.path.join(args.out, "store.jsonl"), "w") as results:
        for name in args.docs.split(","):
            run = subprocess.run([program, "--runs", str(args.runs), os.path.join(docs, name)],
                                 check=True, capture_output=True, text=True)
            lines = run.stdout.strip().splitlines()
            print("\n".join(lines[:-1]) + "\n")
            results.write(json.dumps(json.loads(lines[-1])) + "\n")


if __name__ == "__main__":
    main()
