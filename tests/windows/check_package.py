#!/usr/bin/env python3
"""Checks that circuitcast-windows-x64.zip holds exactly the files its
README-Windows.txt lists under "This package holds:" (one per line, the name
first), each of them non-empty, and that the programs and the library are
64-bit and 32-bit Windows files as that README says.

Usage: check_package.py ZIP
Exit status 0 when it holds, 1 otherwise.
"""
import struct
import sys
import zipfile

README = "README-Windows.txt"
MACHINES = {0x8664: "64-bit", 0x14c: "32-bit"}


def listed_files(readme):
    lines = readme.splitlines()
    start = lines.index("This package holds:") + 1
    names = {}
    for line in lines[start:]:
        if not line.strip():
            if names:
                break
            continue
        name, _, what = line.strip().partition(" ")
        names[name] = what.strip()
    return names


def machine(data):
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[offset:offset + 4] != b"PE\0\0":
        return None
    return MACHINES.get(struct.unpack_from("<H", data, offset + 4)[0], "another machine")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = []
    with zipfile.ZipFile(sys.argv[1]) as z:
        held = set(z.namelist())
        if README not in held:
            print("check_package: no %s in %s" % (README, sys.argv[1]))
            return 1
        listed = listed_files(z.read(README).decode("utf-8"))
        if set(listed) != held:
            problems.append("the zip holds %s, the README lists %s" % (sorted(held), sorted(listed)))
        for name, what in listed.items():
            if name not in held:
                continue
            data = z.read(name)
            if not data:
                problems.append("%s is empty" % name)
            if name.endswith((".exe", ".dll")):
                bits = machine(data)
                if bits is None or bits not in what:
                    problems.append("%s is %s, the README says %r" % (name, bits or "not a Windows file", what))
    for problem in problems:
        print("check_package: " + problem)
    if not problems:
        print("check_package: %s holds what its README lists (%s)" % (sys.argv[1], ", ".join(sorted(held))))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
