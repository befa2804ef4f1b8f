#!/usr/bin/env python3
"""Judges a run of one of ipptool's own suites (`ipptool -I -t`): it must have run to its end,
every test of the file and of the files it includes giving a result, and every failure must be
one of the known ones, each missing only what it is known to miss.

  ipptool-report.py OUTPUT TEST_FILE KNOWN_FAILURES

KNOWN_FAILURES holds lines `test name | what ipptool says it expected`, one per expectation
(`#` starts a comment). Prints one line of counts; exits 1 with the reasons otherwise."""
import os
import re
import sys


def test_count(path):
    """The tests of an ipptool file and of the files it includes."""
    count = 0
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.strip()
        if re.match(r'NAME\s+"', line):
            count += 1
        included = re.match(r'INCLUDE\s+"([^"]+)"', line)
        if included:
            count += test_count(os.path.join(os.path.dirname(path), included.group(1)))
    return count


def main():
    output, test_file, known_file = sys.argv[1:4]
    known = {}
    for line in open(known_file, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if line:
            name, expected = (part.strip() for part in line.split("|", 1))
            known.setdefault(name, set()).add(expected)
    results = {"PASS": 0, "FAIL": 0, "SKIP": 0}
    problems = []
    failed = None  # the failing test whose details follow
    for line in open(output, encoding="utf-8", errors="replace"):
        result = re.match(r"^\s{4}(\S.*?)\s+\[(PASS|FAIL|SKIP)\]$", line)
        if result:
            results[result.group(2)] += 1
            failed = result.group(1) if result.group(2) == "FAIL" else None
            if failed is not None and failed not in known:
                problems.append(f"failed: {failed}")
            continue
        if line.startswith("ipptool:"):
            problems.append(f"ipptool stopped: {line.strip()}")
        expected = re.match(r"^\s+(EXPECTED: .*)$", line)
        if failed is not None and expected and failed in known:
            if expected.group(1).strip() not in known[failed]:
                problems.append(f"{failed}: also {expected.group(1).strip()}")
    ran = sum(results.values())
    total = test_count(test_file)
    if ran != total:
        problems.append(f"{ran} of its {total} tests gave a result: the suite stopped early")
    print(f"{results['PASS']} passed, {results['SKIP']} skipped, {results['FAIL']} known failures")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
