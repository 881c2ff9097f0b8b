#!/usr/bin/env python3
"""Checks a built CircuitcastPlugin.dll with objdump: exactly the four exports,
undecorated; only system libraries imported; and, in the 32-bit build, the
calling conventions the host relies on: the exports leave their arguments to
the caller (cdecl), every member function the host calls pops exactly its own
argument bytes (thiscall), and no test switch is read from the environment.

Usage: check_dll.py OBJDUMP DLL 32|64
Exit status 0 when everything holds, 1 otherwise.
"""
import re
import subprocess
import sys

TEST_HOOKS_VARIABLE = b"CIRCUITCAST_PLUGIN_TEST_HOOKS"

EXPORTS = {"GetPluginName", "GetPluginVersion", "GetPluginObjectCount", "GetPluginObjectInfo"}

# Libraries that come with every Windows installation. Anything else (the
# compiler's runtime above all) would be missing from the simulator's folder.
SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "wsock32.dll", "winmm.dll", "user32.dll",
                    "advapi32.dll", "ntdll.dll"}

# Bytes of arguments each host-called member function takes on the stack
# (`this` travels in ECX). References and pointers are 4 bytes, as is the float
# frame time of the hardware update.
PLUGIN_SLOTS = {
    "DeletingDestructor": 4, "DestroyRequest": 0, "GetInfo": 0, "GetPropertyCount": 0,
    "GetPropertyByName": 4, "GetPropertyByIndex": 4, "OnGameStartup": 0, "OnGameShutdown": 0,
    "OnEnterRealtime": 0, "OnExitRealtime": 0, "WantsTelemetry": 0, "OnTelemetryV1": 4, "WantsGraphics": 0,
    "OnGraphicsV1": 4, "HasHardwareInputs": 0, "OnHardwareUpdate": 4, "OnEnableHardware": 0,
    "OnDisableHardware": 0, "QueryHardwareControl": 8, "QueryForceFeedback": 4, "WantsScoring": 0,
    "OnScoringV1": 4, "OnSessionStarted": 0, "OnSessionEnded": 0, "OnTelemetryV2": 4, "OnGraphicsV2": 4,
    "OnScoringV2": 4, "RequestCommentary": 4,
}
INFO_SLOTS = {
    "DeletingDestructor": 4, "GetName": 0, "GetFullName": 0, "GetDescription": 0, "GetType": 0,
    "GetSubType": 0, "GetVersion": 0, "Create": 0,
}


def run(objdump, *args):
    return subprocess.run([objdump, *args], check=True, capture_output=True, text=True).stdout


def exports_and_imports(objdump, dll):
    text = run(objdump, "-p", dll)
    imports = [m.group(1) for m in re.finditer(r"^\s*DLL Name:\s*(\S+)", text, re.M)]
    exports = []
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s*\[\s*\d+\]\s*\S+\n)*)", text)
    if table:
        exports = re.findall(r"\]\s*(\S+)", table.group(1))
    return exports, imports


def function_bodies(objdump, dll):
    """Instructions of every function symbol, by demangled name. Functions with
    the same code share one body (the compiler folds them), so bodies are
    found through the symbol table's addresses."""
    by_address, current = {}, None
    for line in run(objdump, "-d", "--no-show-raw-insn", dll).splitlines():
        header = re.match(r"^([0-9a-f]+) <.*>:$", line)
        if header:
            current = by_address.setdefault(int(header.group(1), 16), [])
        elif current is not None and "\t" in line:
            current.append(line.split("\t", 1)[1].strip())
    # Symbol values count from the start of their section, the code section here.
    text_start = int(re.search(r"^\s*\d+ \.text\s+[0-9a-f]+\s+([0-9a-f]+)", run(objdump, "-h", dll), re.M).group(1), 16)
    bodies = {}
    for line in run(objdump, "-t", "-C", dll).splitlines():
        # [ 60](sec  1)(fl 0x00)(ty   20)(scl   2) (nx 1) 0x000004b0 GetPluginName
        m = re.match(r"^\[\s*\d+\]\(sec\s+1\).*\(ty\s+20\).*?0x([0-9a-f]+) (.*)$", line)
        if m:
            body = by_address.get(text_start + int(m.group(1), 16))
            if body is not None:
                bodies[m.group(2)] = body
    return bodies


def popped_bytes(body):
    """The argument bytes each return pops, or None for a body that only tail-jumps."""
    pops = set()
    for instruction in body:
        m = re.match(r"^ret\s*(\$0x([0-9a-f]+))?", instruction)
        if m:
            pops.add(int(m.group(2), 16) if m.group(2) else 0)
    return pops


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("32", "64"):
        print(__doc__, file=sys.stderr)
        return 1
    objdump, dll, bits = sys.argv[1], sys.argv[2], sys.argv[3]
    failures = []

    exports, imports = exports_and_imports(objdump, dll)
    if set(exports) != EXPORTS or len(exports) != len(EXPORTS):
        failures.append("exports are %s, want exactly %s" % (sorted(exports), sorted(EXPORTS)))
    foreign = [name for name in imports if name.lower() not in SYSTEM_LIBRARIES]
    if not imports or foreign:
        failures.append("imports %s; not a system library: %s" % (imports, foreign))

    if bits == "32":
        bodies = function_bodies(objdump, dll)

        def check(name, want):
            found = [body for label, body in bodies.items() if label == name or label.startswith(name + "(")]
            if len(found) != 1:
                failures.append("%s: %d bodies found" % (name, len(found)))
                return
            pops = popped_bytes(found[0])
            if pops and pops != {want}:
                failures.append("%s pops %s bytes, want %d" % (name, sorted(pops), want))
            if not pops and not any(i.startswith("jmp") for i in found[0]):
                failures.append("%s: neither returns nor tail-jumps" % name)

        for name in sorted(EXPORTS):
            check(name, 0)  # cdecl: the caller pops
        for name, want in PLUGIN_SLOTS.items():
            check("circuitcast::ResultsServerPlugin::" + name, want)
        for name, want in INFO_SLOTS.items():
            check("circuitcast::ResultsServerPluginInfo::" + name, want)
        # The library users install reads no test switch from the environment.
        with open(dll, "rb") as f:
            if TEST_HOOKS_VARIABLE in f.read():
                failures.append("reads the test hooks' variable %s" % TEST_HOOKS_VARIABLE.decode())

    for failure in failures:
        print("check_dll: %s: %s" % (dll, failure), file=sys.stderr)
    if failures:
        return 1
    print("check_dll: %s: exports %s; imports %s%s" % (
        dll, ", ".join(sorted(exports)), ", ".join(imports),
        "; cdecl exports and thiscall slots pop what they should" if bits == "32" else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
