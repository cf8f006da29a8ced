#!/usr/bin/env python3
"""Counts the tests of a native tree from the runners' own reports.

    scripts/count_tests.py <label> <build tree> <ctest's JUnit report>

A ctest entry runs a GoogleTest executable on a filter and writes
GoogleTest's JSON report of what it ran (cmake/gtest_groups.cmake); any
other entry counts as one test. Every test the executables list
(--gtest_list_tests) is in the figure: one that no report shows passing
(it failed, was skipped or disabled, or its entry crashed, timed out or
never ran) is a failure, and an entry that ctest failed is at least one.
Adds up the fault sweep's totals, which each sweep entry records in its
report. Ends with "<label>: N tests in N ctest entries: N passed, N failed".
"""
import collections
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET


def main(label, tree, junit):
    entries = json.loads(subprocess.run(["ctest", "--test-dir", tree, "--show-only=json-v1"],
                                        capture_output=True, text=True, check=True).stdout)["tests"]
    try:
        status = {c.get("name"): c.get("status") for c in ET.parse(junit).getroot().iter("testcase")}
    except (OSError, ET.ParseError):
        print(f"{label}: ctest gave no results ({junit})")
        status = {}
    passed = failed = 0
    listed = {}        # executable -> the names it lists
    results = {}       # (executable, name) -> passed
    sweeps = collections.defaultdict(list)
    for e in entries:
        cmd, name = e.get("command", []), e["name"]
        report = next((a.split(":", 1)[1] for a in cmd if a.startswith("--gtest_output=json:")), None)
        if report is None:   # not a GoogleTest entry: one test
            passed += status.get(name) == "run"
            failed += status.get(name) != "run"
            continue
        exe = cmd[0]
        if exe not in listed:
            workdir = next((p["value"] for p in e.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), None)
            listed[exe] = list_tests(exe, workdir)
        try:
            with open(report) as f:
                run = json.load(f)
        except (OSError, ValueError):
            run = None
        tests = [] if run is None else [(s["name"] + "." + t["name"], t) for s in run["testsuites"] for t in s["testsuite"]]
        for test, t in tests:
            ok = t.get("status") == "RUN" and t.get("result") == "COMPLETED" and not t.get("failures")
            results[exe, test] = results.get((exe, test), True) and ok
        # An entry that ctest failed while its report shows no failing test
        # (it ended badly after its tests, or ran none) is one failure more;
        # an entry without a report leaves its tests uncounted.
        if status.get(name) != "run" and run is not None and all(results[exe, test] for test, _ in tests):
            print(f"{label}: the entry {name} failed ({status.get(name, 'no result')}) with no failing test in its report")
            failed += 1
        if run is not None and "fault_sweep" in run:
            sweeps[run["fault_sweep"]].append(run)
    never = 0
    for exe, names in listed.items():
        for test in names:
            if results.get((exe, test)):
                passed += 1
            else:
                failed += 1
                never += (exe, test) not in results
    if never:
        print(f"{label}: {never} of the tests listed were never counted (an entry crashed, timed out or never ran)")
    for sweep, runs in sorted(sweeps.items()):
        show_sweep(sweep, runs)
    print(f"{label}: {passed + failed} tests in {len(entries)} ctest entries: {passed} passed, {failed} failed")


def list_tests(exe, workdir):
    """The names Suite.Test that a GoogleTest executable lists, or [None] when it cannot."""
    try:
        out = subprocess.run([exe, "--gtest_list_tests"], cwd=workdir, capture_output=True, text=True,
                             timeout=60, check=True).stdout
    except (OSError, subprocess.SubprocessError) as err:
        print(f"{exe}: the tests could not be listed: {err}")
        return [None]
    names, suite = [], None
    for line in out.splitlines():
        line = line.split("#", 1)[0].rstrip()   # a parameter's comment may hold anything
        if m := re.fullmatch(r"([A-Za-z0-9_/]+)\.", line):
            suite = m[1]
        elif (m := re.fullmatch(r"  ([A-Za-z0-9_/]+)", line)) and suite:
            names.append(suite + "." + m[1])
    return names


def show_sweep(sweep, runs):
    total = lambda key: sum(int(r.get("fault_sweep." + key, 0)) for r in runs)
    print(f"fault sweep ({sweep}), {len(runs)} entries: {total('clean_runs')} clean runs; "
          f"level 1: {total('level1_runs')} runs, {total('level1_faults_landed')} faults landed; "
          f"level 2: {total('level2_runs')} runs, {total('level2_faults_landed')} faults landed, "
          f"{total('level2_beyond_bound')} newly reached calls beyond the bound; {total('findings')} findings")
    # The level-2 runs of every scenario against the bound (reaching it
    # fails the scenario), the highest first.
    bound = max(int(r.get("fault_sweep.level2_bound", 0)) for r in runs)
    needed = {}
    for r in runs:
        for key, value in r.items():
            if key.startswith("fault_sweep.level2_needed "):
                scenario = key[len("fault_sweep.level2_needed "):]
                needed[scenario] = max(needed.get(scenario, 0), int(value))
    print(f"fault sweep ({sweep}), level 2 runs a scenario against the bound of {bound}:")
    for scenario, n in sorted(needed.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:4d} of {bound}  {scenario}")


if __name__ == "__main__":
    main(*sys.argv[1:])
