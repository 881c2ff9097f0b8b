#!/usr/bin/env python3
"""Checks that a Windows program imports only libraries every Windows
installation has, so that it runs as one file copied anywhere (no MinGW
runtime, no libstdc++ or winpthread DLL beside it).

Usage: check_exe.py OBJDUMP EXE
Exit status 0 when it holds, 1 otherwise (the extra libraries named).
"""
import re
import subprocess
import sys

# Part of every Windows installation since Windows 7.
SYSTEM_LIBRARIES = {
    "kernel32.dll", "msvcrt.dll", "ws2_32.dll", "wsock32.dll", "mswsock.dll", "winmm.dll", "user32.dll",
    "advapi32.dll", "ntdll.dll", "gdi32.dll", "comdlg32.dll", "comctl32.dll", "shell32.dll", "shlwapi.dll",
    "ole32.dll", "oleaut32.dll", "uuid.dll", "rpcrt4.dll", "version.dll", "uxtheme.dll", "oleacc.dll",
    "winspool.drv", "imm32.dll", "bcrypt.dll", "crypt32.dll", "iphlpapi.dll", "gdiplus.dll", "msimg32.dll",
    "dwmapi.dll", "usp10.dll", "d2d1.dll", "dwrite.dll", "secur32.dll",
}


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump, program = sys.argv[1:]
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    if not imported:
        print("check_exe: %s imports nothing: not a program objdump reads" % program)
        return 1
    extra = sorted(imported - SYSTEM_LIBRARIES)
    if extra:
        print("check_exe: %s imports %s, which Windows does not have" % (program, ", ".join(extra)))
        return 1
    print("check_exe: %s imports only system libraries (%s)" % (program, ", ".join(sorted(imported))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
