#!/usr/bin/env python3
"""The largest contributors to a binary, from its GNU ld linker map.

Sums the sizes of the input sections that the linker kept (the part of the
map after "Linker script and memory map"), per contributor: an archive member
is named by its archive and member (libstdc++.a(eh_personality.o)), an object
of our own by its file name. Debug sections are left out: they are not in the
stripped binary.
"""
import collections
import os
import re
import sys

INPUT = re.compile(r"^\s+(\S+)?\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
HEAD = re.compile(r"^\s(\.\S+)\s*$")


def contributor(path):
    m = re.match(r"^(.*\.a)\((.*)\)$", path)
    if m:
        return "%s(%s)" % (os.path.basename(m.group(1)), m.group(2))
    name = os.path.basename(path)
    return name


def contributors(map_path):
    sizes = collections.Counter()
    in_map = False
    pending = None
    with open(map_path, errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            h = HEAD.match(line)
            if h:
                pending = h.group(1)
                continue
            m = INPUT.match(line)
            if not m:
                pending = None
                continue
            section = m.group(1) or pending
            pending = None
            if not section or section.startswith(".debug") or section.startswith("*"):
                continue
            size = int(m.group(3), 16)
            path = m.group(4).strip()
            if size == 0 or path.startswith("0x") or " " in path:
                continue
            sizes[contributor(path)] += size
    return sizes


def main():
    count = int(sys.argv[1])
    for map_path in sys.argv[2:]:
        sizes = contributors(map_path)
        top = ", ".join("%s %.1f" % (name, size / 1024.0) for name, size in sizes.most_common(count))
        print("%s: %s" % (os.path.splitext(os.path.basename(map_path))[0], top))


if __name__ == "__main__":
    main()
