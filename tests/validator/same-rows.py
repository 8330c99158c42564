#!/usr/bin/env python3
"""Two fxrun validate reports (--report JSON) of one plug-in, built for two
systems, held against each other: the same rows (group and case), each with
the same result and the level that makes it a failure. Details may differ
(timings, memory, counts of rounds). Prints the table of both; exits 1 on
any difference, or when an expected row is missing or not as expected.

  same-rows.py LINUX.json WINDOWS.json [GROUP/CASE=RESULT:TEXT ...]

Each expectation names a row that must have RESULT on both sides, with
TEXT in its Windows detail (say a crash, which must really have happened
on both systems for the comparison to mean anything).
"""
import json
import sys


def rows(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    return {(c["group"], c["name"]): c for c in report["cases"]}


def main():
    linux, windows = rows(sys.argv[1]), rows(sys.argv[2])
    problems = []
    keys = list(linux) + [k for k in windows if k not in linux]
    width = max(len(f"{g}: {n}") for g, n in keys)
    print(f"{'case':<{width}}  {'Linux':<5}  {'Windows':<7}  Windows detail")
    for key in keys:
        a, b = linux.get(key), windows.get(key)
        name = f"{key[0]}: {key[1]}"
        left = a["result"] if a else "-"
        right = b["result"] if b else "-"
        same = a and b and a["result"] == b["result"] and a["level"] == b["level"]
        print(f"{name:<{width}}  {left:<5}  {right:<7}  {(b or {}).get('message', '')[:100]}")
        if not same:
            problems.append(f"{name}: Linux {left} (level {a and a['level']}), "
                            f"Windows {right} (level {b and b['level']})")
    for expectation in sys.argv[3:]:
        where, _, want = expectation.partition("=")
        group, _, case = where.partition("/")
        result, _, text = want.partition(":")
        for side, table in (("Linux", linux), ("Windows", windows)):
            row = table.get((group, case))
            if not row or row["result"] != result:
                problems.append(f"{side} {where}: wanted {result}, got {row and row['result']}")
        row = windows.get((group, case))
        if row and text not in row["message"]:
            problems.append(f"Windows {where}: wanted '{text}' in '{row['message']}'")
    print(f"{len(keys)} rows, {len(problems)} differences")
    for p in problems:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
