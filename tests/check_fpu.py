"""Fails if a MIPS program (wol as linked, the C library's code included) or
object uses the FPU, which the cores of most MIPS routers lack: on them,
every FPU instruction is an illegal one.

    check_fpu.py OBJDUMP FILE...
"""
import re
import subprocess
import sys

# Coprocessor 1's loads, stores, moves and branches (lwc1, mtc1, bc1t, ...)
# and every operation on a floating-point format (add.d, c.eq.s, cvt.s.w).
FPU = re.compile(r"^(\w*c1|bc1\w*)$|\.(s|d|ps|w|l)(\.|$)")


def main(objdump, *files):
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", *files],
                             capture_output=True, text=True, check=True).stdout
    found, place, instructions = [], "", 0
    for line in listing.splitlines():
        if line.endswith(">:"):
            place = line
        fields = line.split("\t")
        if len(fields) >= 2 and fields[1]:
            instructions += 1
            if FPU.search(fields[1].split()[0]):
                found.append(f"{place} {line.strip()}")
    if not instructions:
        sys.exit("no instructions: nothing was checked")
    for line in found:
        print(line)
    if found:
        sys.exit(f"{len(found)} FPU instructions in {' '.join(files)}")
    print(f"{instructions} instructions in {' '.join(files)}, none of the FPU")


if __name__ == "__main__":
    main(*sys.argv[1:])
