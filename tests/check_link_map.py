"""Fails if the linker's map of a program shows code of the C++ runtime in
it: a member of libstdc++, libsupc++ or libgcc_eh (the unwinder that
exceptions need), or a shared libstdc++. A library searched but never used
adds nothing.

    check_link_map.py MAP
"""
import os
import re
import sys

from findings import report

RUNTIME = re.compile(r"^lib(stdc\+\+|supc\+\+|gcc_eh)\.(a$|so)")


def main(map_file):
    with open(map_file) as f:
        text = f.read()
    members = re.findall(r"^(/\S+?\.a)\((.+)\)$", text, re.M)
    shared = re.findall(r"^LOAD (\S+\.so\S*)$", text, re.M)
    if not members:
        sys.exit(f"{map_file}: no archive member: not a linker's map of a static program")
    found = [f"{archive}({member})" for archive, member in members
             if RUNTIME.match(os.path.basename(archive))]
    found += [path for path in shared if RUNTIME.match(os.path.basename(path))]
    report([f"{map_file}: the C++ runtime is linked in: {item}" for item in found],
           f"{map_file}: {len(members)} archive members, none of the C++ runtime")


if __name__ == "__main__":
    main(*sys.argv[1:])
