#!/usr/bin/env python3
"""Lists the tests of a ctest log (run with --output-on-failure) that failed before passing on a
retry, each with the first line of its failure, so "100% tests passed" never hides a flaky test."""
import re
import sys

# a retry's result line carries no "N/M" count
RESULT = re.compile(r"^\s*(?:\d+/\d+ )?Test +#\d+: (\S+) \.*\s*(\*\*\*)?(\w+)")
FIRST = re.compile(r": Failure$|timeout|Timeout|Exception|Segmentation|Abort")


def main(path):
    failed, passed = {}, set()
    pending = None  # a failed test whose output comes next
    with open(path, errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            m = RESULT.match(line)
            if m:
                name, verdict = m.group(1), m.group(3)
                pending = None
                if verdict == "Passed":
                    passed.add(name)
                else:
                    failed.setdefault(name, verdict)
                    pending = name
                continue
            if pending and failed[pending] in ("Failed", "Timeout", "Exception", "SEGFAULT") and FIRST.search(line):
                failed[pending] = line.strip()
                pending = None
    flaky = sorted(n for n in failed if n in passed)
    if flaky:
        print(f"{len(flaky)} test(s) failed before passing on a retry:")
        for name in flaky:
            print(f"  {name}: {failed[name]}")


if __name__ == "__main__":
    main(sys.argv[1])
