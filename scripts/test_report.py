#!/usr/bin/env python3
"""Reads the JUnit file that ctest --output-junit wrote and reports it as scripts/test.sh shows it:
every failed test with its whole output, every skipped one with its reason, and as the last line
the group's counts "<passed> <failed> <skipped>" for the script to add up.

    scripts/test_report.py <junit.xml> <group name>
"""
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(case):
    """GoogleTest's GTEST_SKIP message, which it prints between "...: Skipped" and the
    "[  SKIPPED ]" line; otherwise what ctest says about the test."""
    out = case.findtext("system-out") or ""
    match = re.search(r": Skipped\n(.*?)\n?\[  SKIPPED \]", out, re.S)
    if match and match.group(1).strip():
        return " ".join(match.group(1).split())
    skipped = case.find("skipped")
    message = skipped.get("message") if skipped is not None else None
    return message or "no reason given"


def main():
    path, group = sys.argv[1], sys.argv[2]
    passed = failed = skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        if case.find("failure") is not None or case.get("status") == "fail":
            failed += 1
            print(f"FAILED {group}: {name}")
            for line in (case.findtext("system-out") or "").rstrip("\n").split("\n"):
                print(f"    {line}")
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            skipped += 1
            print(f"skipped {group}: {name}: {skip_reason(case)}")
        else:
            passed += 1
    print(passed, failed, skipped)


if __name__ == "__main__":
    main()
