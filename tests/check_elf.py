"""Checks how a Linux executable is built: from its ELF program headers and
dynamic section, full RELRO (a read-only segment after start-up and nothing
bound lazily), a stack that is not executable, position-independent code
(random addresses), and static or dynamic as it was meant to be linked;
and, from the link before it was stripped, that every object of wol's own
was compiled with each SWITCH (GCC records them with -frecord-gcc-switches).

    check_elf.py PROGRAM --static|--dynamic [LINK SWITCH...]
"""
import re
import subprocess
import sys

from findings import report


def readelf(*args):
    return subprocess.run(["readelf", *args], check=True, capture_output=True, text=True).stdout


def program_failures(program, linking):
    dump = readelf("-lhdW", program)
    # Type Offset VirtAddr PhysAddr FileSiz MemSiz Flg Align, with "R E" for Flg.
    segments = {}
    for line in re.findall(r"^  [A-Z_]+ +0x.*$", dump, re.M):
        fields = line.split()
        segments[fields[0]] = "".join(fields[6:-1])
    kind = re.search(r"^  Type:\s+(\w+)", dump, re.M)[1]
    flags = " ".join(re.findall(r"\((?:FLAGS|FLAGS_1)\)\s+(?:Flags: )?(.*)$", dump, re.M)).split()
    failures = []
    if "GNU_RELRO" not in segments:
        failures.append("no GNU_RELRO segment: relocated data stays writable")
    if "DYNAMIC" in segments and ("BIND_NOW" not in flags and "NOW" not in flags):
        failures.append("a dynamic section without BIND_NOW: symbols are bound lazily")
    if segments.get("GNU_STACK", "RWE") != "RW":
        failures.append(f"stack {segments.get('GNU_STACK', 'without a GNU_STACK header')}, not RW")
    if kind != "DYN":
        failures.append(f"type {kind}, not a position-independent executable")
    dynamic = "INTERP" in segments or "(NEEDED)" in dump
    if linking == "--static" and dynamic:
        failures.append("linked dynamically: it has a program interpreter or shared libraries")
    if linking == "--dynamic" and not dynamic:
        failures.append("linked statically")
    return failures, f"{kind}, {linking[2:]}, full RELRO, stack {segments.get('GNU_STACK')}"


# Switches of C++ alone: a C object (src/relro-musl.c) has neither
# exceptions nor RTTI to go without.
CXX_ONLY = {"-fno-exceptions", "-fno-rtti"}


def switch_failures(link, switches):
    """What each object's recorded switches lack; GCC writes one line for
    each set of switches, the same for every object compiled alike."""
    dump = readelf("-p", ".GCC.command.line", link)
    recorded = re.findall(r"^\s*\[\s*[0-9a-f]+\]\s+(GNU .*)$", dump, re.M)
    if not recorded:
        return [f"{link}: no switches recorded"]
    return [f"compiled without {switch}: {line}" for line in recorded for switch in switches
            if switch not in line.split()
            and not (switch in CXX_ONLY and not line.startswith("GNU C++"))]


def main(program, linking, link=None, *switches):
    failures, summary = program_failures(program, linking)
    if link:
        failures += switch_failures(link, switches)
        summary += ", compiled with " + " ".join(switches)
    report([f"{program}: {failure}" for failure in failures], f"{program}: {summary}")


if __name__ == "__main__":
    main(*sys.argv[1:])
