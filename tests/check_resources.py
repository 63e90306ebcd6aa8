"""Reads the version resource and the application manifest back out of a
Windows executable and checks every field.

    check_resources.py WOL.EXE VERSION    (VERSION with four parts, 1.0.0.0)
"""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

RT_VERSION, RT_MANIFEST = 16, 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def align(offset):
    return (offset + 3) & ~3


def utf16z(data, offset):
    """A NUL-terminated UTF-16 string and the offset after it."""
    end = offset
    while data[end:end + 2] != b"\0\0":
        if end + 2 > len(data):
            raise ValueError(f"no end to the text at offset {offset}")
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def resources(exe):
    """{(type, name): data} of every resource, from windres' .res output."""
    with tempfile.TemporaryDirectory() as folder:
        res = os.path.join(folder, "wol.res")
        subprocess.run(["x86_64-w64-mingw32-windres", "-i", exe, "-O", "res", "-o", res],
                       check=True)
        with open(res, "rb") as f:
            return res_entries(f.read())


def res_entries(data):
    """{(type, name): data} of a .res file's entries."""
    found, offset = {}, 0
    while offset < len(data):
        size, header = struct.unpack_from("<II", data, offset)
        if header < 16 or offset + header + size > len(data):
            raise ValueError(f"an entry of {header} + {size} bytes at offset {offset}")
        ids = []
        at = offset + 8
        for _ in range(2):  # type, then name: 0xFFFF and a number, or a string
            if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
                ids.append(struct.unpack_from("<H", data, at + 2)[0])
                at += 4
            else:
                text, at = utf16z(data, at)
                ids.append(text)
        found[tuple(ids)] = data[offset + header:offset + header + size]
        offset = align(offset + header + size)
    return found


def version_node(data, offset=0):
    """One node of VS_VERSIONINFO: (key, value, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise ValueError(f"a node of {length} bytes at offset {offset}")
    key, at = utf16z(data, offset + 6)
    at = align(at)
    if kind == 1:  # text, value_length in characters
        value = data[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at += 2 * value_length
    else:
        value = data[at:at + value_length]
        at += value_length
    children = []
    at = align(at)
    while at < end:
        child = version_node(data, at)
        children.append(child[:3])
        at = align(child[3])
    return key, value, children, end


def main(exe, version):
    try:
        check(exe, version)
    except (ValueError, KeyError, struct.error) as error:
        sys.exit(f"{exe}: malformed resources: {error!r}")


def check(exe, version):
    license_path = os.path.join(os.path.dirname(__file__), "..", "LICENSE")
    copyright_line = next(line.strip() for line in open(license_path, encoding="utf-8")
                          if line.startswith("Copyright "))
    found = resources(exe)
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: {got!r}, expected {want!r}")

    key, fixed, children, _ = version_node(found[(RT_VERSION, 1)])
    expect("version resource", key, "VS_VERSION_INFO")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    parts = [int(p) for p in version.split(".")]
    packed = (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    expect("signature", signature, 0xFEEF04BD)
    expect("binary file version", (file_ms, file_ls), packed)
    expect("binary product version", (product_ms, product_ls), packed)
    blocks = {k: c for k, _, c in children}
    tables = {k: dict((name, text) for name, text, _ in c) for k, _, c in blocks["StringFileInfo"]}
    expect("string tables", list(tables), ["080404b0"])
    expect("strings", tables.get("080404b0"), {
        "FileDescription": "局域网唤醒工具 (Wake-on-LAN)",
        "FileVersion": version,
        "InternalName": "wol",
        "LegalCopyright": copyright_line,
        "OriginalFilename": "wol.exe",
        "ProductName": "wol",
        "ProductVersion": version,
    })
    expect("translation", [(k, struct.unpack("<HH", v)) for k, v, _ in blocks["VarFileInfo"]],
           [("Translation", (0x0804, 1200))])

    manifest = ET.fromstring(found[(RT_MANIFEST, 1)])
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "compat": "urn:schemas-microsoft-com:compatibility.v1"}
    expect("manifest version", manifest.find("v1:assemblyIdentity", ns).get("version"), version)
    levels = [e.get("level") for e in manifest.iterfind(".//v3:requestedExecutionLevel", ns)]
    expect("execution level", levels, ["asInvoker"])
    systems = [e.get("Id") for e in manifest.iterfind(".//compat:supportedOS", ns)]
    expect("supported systems", sorted(systems), sorted(SUPPORTED_OS))

    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"version {version}, {copyright_line}; manifest: asInvoker, "
          + ", ".join(SUPPORTED_OS[s] for s in systems))


if __name__ == "__main__":
    main(*sys.argv[1:])
