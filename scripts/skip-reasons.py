#!/usr/bin/env python3
"""Lists the tests of a ctest JUnit report that skipped, each with the reason
it gave (a gtest "Skipped" message or a "SKIP:" line), which ctest's own
summary leaves out. Usage: skip-reasons.py RESULTS.xml"""

import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = [l.strip() for l in output.splitlines()]
    for i, line in enumerate(lines):
        if line.startswith("SKIP:"):
            return line[len("SKIP:"):].strip()
        if line.endswith(": Skipped") or line == "Skipped":
            return next((l for l in lines[i + 1:] if l), "no reason given")
    return "no reason given"


def main():
    skipped = []
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.get("status") in ("skipped", "disabled", "notrun") or case.find("skipped") is not None:
            out = case.find("system-out")
            skipped.append((case.get("name"), reason(out.text if out is not None and out.text else "")))
    if skipped:
        print("\nSkipped tests (README, \"Expected skips\", says which are normal here):")
        for name, why in sorted(skipped):
            print("  %s: %s" % (name, why))


if __name__ == "__main__":
    sys.exit(main())
