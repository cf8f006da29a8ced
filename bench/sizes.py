#!/usr/bin/env python3
"""Table (c): each deliverable's size against its goal and the size floors
built beside it (bench/floor.c, bench/floor.cpp), then the five largest
contributors of each from its linker map (<build>/map/<name>.map).

Usage: sizes.py <build dir> [<build dir> ...]
"""
import os
import sys

import mapsize

DELIVERABLES = ["queuepurge", "sentrypurge", "drvstage", "retailsweep", "guidepath", "prefsweep",
                "queuerefresh", "treesweep", "lookupqueue"]
KB = 1024


def goal(arch, name):
    dll = name == "lookupqueue"
    if arch == "x86":
        return 60 if dll else 120
    return 40 if dll else 100


def kb(n):
    return "%.1f" % (n / KB)


def main():
    rows_met = True
    for build in sys.argv[1:]:
        arch = "x86" if os.path.basename(os.path.normpath(build)) == "win32" else "x64"
        bin_dir = os.path.join(build, "bin")
        floors = {}
        for f in ("floor_c", "floor_cxx", "floor_cxx_lean"):
            p = os.path.join(build, "bench", f + ".exe")
            if os.path.exists(p):
                floors[f] = os.path.getsize(p)
        if not os.path.isdir(bin_dir) or len(floors) < 3:
            print("(c) %s: not built (%s)" % (arch, build))
            continue
        print("(c) sizes, %s (%s): floors C %s KB, C++ %s KB, C++ with our runtime %s KB" % (
            arch, build, kb(floors["floor_c"]), kb(floors["floor_cxx"]), kb(floors["floor_cxx_lean"])))
        print("    %-16s %8s %6s %6s %9s %9s %9s" % ("", "KB", "goal", "", "/C++", "/C++ lean", "/C"))
        tops = []
        for name in DELIVERABLES:
            ext = ".dll" if name == "lookupqueue" else ".exe"
            p = os.path.join(bin_dir, name + ext)
            if not os.path.exists(p):
                continue
            size = os.path.getsize(p)
            g = goal(arch, name)
            met = size <= g * KB
            rows_met = rows_met and met
            print("    %-16s %8s %6d %6s %8.2fx %8.2fx %8.2fx" % (
                name + ext, kb(size), g, "met" if met else "MISSED", size / floors["floor_cxx"],
                size / floors["floor_cxx_lean"], size / floors["floor_c"]))
            m = os.path.join(build, "map", name + ".map")
            if os.path.exists(m):
                top = mapsize.contributors(m).most_common(5)
                tops.append("    %-16s %s" % (name + ext, ", ".join("%s %s" % (n, kb(s)) for n, s in top)))
        print("    five largest contributors (KB, from the linker map):")
        for t in tops:
            print(t)
    print("    every deliverable within its goal: %s" % ("yes" if rows_met else "NO"))


if __name__ == "__main__":
    main()
