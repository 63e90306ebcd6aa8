"""Checks how a Linux executable is built, from its ELF program headers and
dynamic section: full RELRO (a read-only segment after start-up and nothing
bound lazily), a stack that is not executable, and static or dynamic,
position-independent or not, as it was meant to be linked.

    check_elf.py PROGRAM --static|--dynamic --pie|--no-pie
"""
import re
import subprocess
import sys


def main(program, linking, pie):
    dump = subprocess.run(["readelf", "-lhdW", program], check=True, capture_output=True,
                          text=True).stdout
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
    if pie == "--pie" and kind != "DYN":
        failures.append(f"type {kind}, not a position-independent executable")
    if pie == "--no-pie" and kind != "EXEC":
        failures.append(f"type {kind}, not a fixed-address executable")
    dynamic = "INTERP" in segments or "(NEEDED)" in dump
    if linking == "--static" and dynamic:
        failures.append("linked dynamically: it has a program interpreter or shared libraries")
    if linking == "--dynamic" and not dynamic:
        failures.append("linked statically")
    for failure in failures:
        print(f"{program}: {failure}")
    if failures:
        sys.exit(1)
    print(f"{program}: {kind}, {linking[2:]}, full RELRO, stack {segments['GNU_STACK']}")


if __name__ == "__main__":
    main(*sys.argv[1:])
