"""Reads a Windows executable with Debian's pefile, a reader that shares
nothing with check_pe.py, and checks that the two agree on the machine, the
characteristics, the subsystem and the imports, and what pefile checks of
its own: no warning about the file's structure, the header's checksum right
where it is set, no section both writable and executable.

    /usr/bin/python3 check_pefile.py WOL.EXE    (Debian's python3-pefile)
"""
import sys

import pefile

from check_pe import Image, imported


def main(exe):
    with open(exe, "rb") as f:
        ours = Image(f.read())
    pe = pefile.PE(exe)
    failures = [f"pefile warns: {warning}" for warning in pe.get_warnings()]

    def agree(what, theirs, mine):
        if theirs != mine:
            failures.append(f"{what}: pefile reads {theirs!r}, check_pe {mine!r}")

    agree("machine", hex(pe.FILE_HEADER.Machine), hex(ours.machine))
    agree("PE32+", pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS, ours.wide)
    agree("characteristics", hex(pe.FILE_HEADER.Characteristics),
          hex(ours.file_characteristics))
    agree("DLL characteristics", hex(pe.OPTIONAL_HEADER.DllCharacteristics),
          hex(ours.characteristics))
    agree("subsystem", pe.OPTIONAL_HEADER.Subsystem, ours.subsystem)
    theirs = {entry.dll.decode().lower(): {i.name.decode() for i in entry.imports}
              for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    agree("imports", theirs, imported(ours))
    if pe.OPTIONAL_HEADER.CheckSum and not pe.verify_checksum():
        failures.append(f"checksum 0x{pe.OPTIONAL_HEADER.CheckSum:08x}, computed "
                        f"0x{pe.generate_checksum():08x}")
    for section in pe.sections:
        if section.IMAGE_SCN_MEM_WRITE and section.IMAGE_SCN_MEM_EXECUTE:
            name = section.Name.rstrip(b"\0").decode()
            failures.append(f"section {name} is writable and executable")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"pefile agrees: machine 0x{ours.machine:x}, characteristics "
          f"0x{ours.file_characteristics:04x}, DLL characteristics 0x{ours.characteristics:04x}, "
          f"subsystem {ours.subsystem}, {sum(map(len, theirs.values()))} imports from "
          f"{len(theirs)} DLLs; checksum "
          + ("right" if pe.OPTIONAL_HEADER.CheckSum else "not set")
          + ", no section writable and executable")


if __name__ == "__main__":
    main(*sys.argv[1:])
