"""The rules of wol.exe's version resource and application manifest: each
field against the values Windows documents for it, where an unknown name or
value fails, and then against what wol.exe must say. check_pe.py reads the
resources with pefile and runs these.
"""
import os
import re
import struct
import xml.etree.ElementTree as ET

RT_VERSION, RT_MANIFEST = 16, 24
# The manifest that CreateProcess reads, CREATEPROCESS_MANIFEST_RESOURCE_ID.
PROCESS_MANIFEST = 1
# The processorArchitecture that each machine of the COFF header is known by.
PROCESSORS = {0x14C: "x86", 0x8664: "amd64", 0x1C4: "arm", 0xAA64: "arm64"}
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
WOL_SUPPORTED_OS = ["Windows 7", "Windows 8", "Windows 8.1", "Windows 10 and 11"]

# VS_FIXEDFILEINFO's documented values.
SIGNATURE, STRUCTURE_VERSION = 0xFEEF04BD, 0x00010000
VS_FFI_FILEFLAGSMASK = 0x3F
FILE_OS = {0x00000000: "VOS_UNKNOWN", 0x00010000: "VOS_DOS", 0x00040000: "VOS_NT",
           0x00000001: "VOS__WINDOWS16", 0x00000004: "VOS__WINDOWS32",
           0x00010001: "VOS_DOS_WINDOWS16", 0x00010004: "VOS_DOS_WINDOWS32",
           0x00040004: "VOS_NT_WINDOWS32", 0x00020000: "VOS_OS216",
           0x00030000: "VOS_OS232", 0x00020002: "VOS_OS216_PM16",
           0x00030003: "VOS_OS232_PM32"}
FILE_TYPES = {0: "VFT_UNKNOWN", 1: "VFT_APP", 2: "VFT_DLL", 3: "VFT_DRV", 4: "VFT_FONT",
              5: "VFT_VXD", 7: "VFT_STATIC_LIB"}
# The names a string table may hold; the ones marked True it must.
STRING_NAMES = {"Comments": False, "CompanyName": True, "FileDescription": True,
                "FileVersion": True, "InternalName": True, "LegalCopyright": False,
                "LegalTrademarks": False, "OriginalFilename": True, "PrivateBuild": False,
                "ProductName": True, "ProductVersion": True, "SpecialBuild": False}

# The manifest's elements, by namespace and name: the attributes each may
# have, with a test of their values, and the elements it may hold.
V1 = "urn:schemas-microsoft-com:asm.v1"
V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"


def one_of(*values):
    return lambda value: value in values


def matches(pattern):
    return lambda value: re.fullmatch(pattern, value) is not None


def four_part_version(value):
    parts = value.split(".")
    return len(parts) == 4 and all(p.isdigit() and int(p) <= 65535 for p in parts)


MANIFEST = {
    (V1, "assembly"): ({"manifestVersion": one_of("1.0")},
                       {(V1, "assemblyIdentity"), (V1, "description"), (V3, "trustInfo"),
                        (COMPAT, "compatibility")}),
    (V1, "assemblyIdentity"): ({"type": one_of("win32"), "name": matches(r"[^\s\\/:*?\"<>|]+"),
                                "version": four_part_version,
                                "processorArchitecture": one_of(*PROCESSORS.values(), "*"),
                                "language": matches(r"\*|[a-z]{2,3}(-[A-Za-z0-9]+)*"),
                                "publicKeyToken": matches(r"[0-9a-fA-F]{16}")}, set()),
    (V1, "description"): ({}, set()),
    (V3, "trustInfo"): ({}, {(V3, "security")}),
    (V3, "security"): ({}, {(V3, "requestedPrivileges")}),
    (V3, "requestedPrivileges"): ({}, {(V3, "requestedExecutionLevel")}),
    (V3, "requestedExecutionLevel"): (
        {"level": one_of("asInvoker", "highestAvailable", "requireAdministrator"),
         "uiAccess": one_of("true", "false")}, set()),
    (COMPAT, "compatibility"): ({}, {(COMPAT, "application")}),
    (COMPAT, "application"): ({}, {(COMPAT, "supportedOS"), (COMPAT, "maxversiontested")}),
    (COMPAT, "supportedOS"): ({"Id": one_of(*SUPPORTED_OS)}, set()),
    (COMPAT, "maxversiontested"): ({"Id": four_part_version}, set()),
}
# Elements that hold text: the rest hold only other elements.
MANIFEST_TEXT = {(V1, "description")}
XML_DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'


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


def below(entry):
    """The entries of the directory a resource directory's entry leads to."""
    directory = getattr(entry, "directory", None)
    if directory is None:
        raise ValueError(f"resource {key(entry)}: a leaf where a directory belongs")
    return directory.entries


def key(entry):
    """A resource directory's entry by its name, or its number."""
    return str(entry.name) if entry.name is not None else entry.id


def resources(pe):
    """{(type, name, language): data} of every resource of a PE file, its
    three levels as pefile read them."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in root.entries if root else []:
        for name in below(kind):
            for language in below(name):
                if not hasattr(language, "data"):
                    raise ValueError(f"resource {key(kind)}/{key(name)}: a directory where "
                                     "a leaf belongs")
                leaf = language.data.struct
                data = pe.get_data(leaf.OffsetToData, leaf.Size)
                if len(data) != leaf.Size:
                    raise ValueError(f"the data of resource {key(kind)}/{key(name)} ends early")
                found[(key(kind), key(name), language.id)] = data
    return found


def version_node(data, offset=0):
    """One node of VS_VERSIONINFO: (key, value, children, end, kind), kind 1
    for a text value, 0 for a binary one."""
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
        children.append(child)
        at = align(child[3])
    return key, value, children, end, kind


def check_version(data, language, version, copyright_line):
    """What is wrong with a version resource, of the given resource language."""
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: {got!r}, expected {want!r}")

    key, fixed, children, _, kind = version_node(data)
    expect("version resource", (key, kind, len(fixed)), ("VS_VERSION_INFO", 0, 52))
    (signature, structure, file_ms, file_ls, product_ms, product_ls, flags_mask, flags, os_,
     file_type, subtype, date_ms, date_ls) = struct.unpack_from("<13I", fixed.ljust(52, b"\0"))
    expect("signature", hex(signature), hex(SIGNATURE))
    expect("structure version", hex(structure), hex(STRUCTURE_VERSION))
    numeric = {"FileVersion": (file_ms, file_ls), "ProductVersion": (product_ms, product_ls)}
    parts = [int(p) for p in version.split(".")]
    for name, (ms, ls) in numeric.items():
        expect(f"binary {name}", (ms, ls), (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]))
    expect("file flags mask", hex(flags_mask), hex(VS_FFI_FILEFLAGSMASK))
    expect("file flags (none: no debug, prerelease, patched or special build)", flags, 0)
    expect("file OS", FILE_OS.get(os_, hex(os_)), "VOS_NT_WINDOWS32")
    expect("file type", FILE_TYPES.get(file_type, hex(file_type)), "VFT_APP")
    expect("file subtype (an application has none)", subtype, 0)
    expect("file date", (date_ms, date_ls), (0, 0))

    blocks = {}
    for block, value, members, _, block_kind in children:
        if block not in ("StringFileInfo", "VarFileInfo") or block in blocks:
            failures.append(f"block {block!r}: unknown or repeated")
        elif value or block_kind != 1:
            failures.append(f"block {block!r}: a value {value!r} or kind {block_kind}")
        blocks[block] = members
    tables = {}
    for table, _, strings, _, table_kind in blocks.get("StringFileInfo", []):
        if not re.fullmatch(r"[0-9A-Fa-f]{8}", table) or table_kind != 1:
            failures.append(f"string table {table!r}: not a language and code page, or kind "
                            f"{table_kind}")
        table = table.lower()
        tables[table] = {}
        for name, text, below, _, string_kind in strings:
            if name not in STRING_NAMES or string_kind != 1 or below:
                failures.append(f"string {name!r} in {table}: unknown, not text, or not a leaf")
            tables[table][name] = text
        missing = [n for n, required in STRING_NAMES.items() if required and n not in tables[table]]
        if missing:
            failures.append(f"string table {table} lacks {', '.join(missing)}")
        for name, (ms, ls) in numeric.items():
            written = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
            expect(f"{name} of {table} against its binary value", tables[table].get(name),
                   written)
    translations = []
    for var, value, below, _, var_kind in blocks.get("VarFileInfo", []):
        if var != "Translation" or var_kind != 0 or below or len(value) % 4 or not value:
            failures.append(f"variable {var!r}: not a Translation of language and code page pairs")
        else:
            translations += [f"{lang:04x}{page:04x}" for lang, page in struct.iter_unpack("<HH",
                                                                                         value)]
    expect("string tables against the translations", sorted(tables), sorted(translations))
    expect("the resource's language against the translations", [f"{language:04x}"],
           sorted({t[:4] for t in translations}))

    expect("translations", translations, ["080404b0"])  # Chinese (PRC), UTF-16
    expect("strings", tables.get("080404b0"), {
        "CompanyName": copyright_line.split(" ", 3)[3],
        "FileDescription": "局域网唤醒工具 (Wake-on-LAN)",
        "FileVersion": version,
        "InternalName": "wol",
        "LegalCopyright": copyright_line,
        "OriginalFilename": "wol.exe",
        "ProductName": "wol",
        "ProductVersion": version,
    })
    return failures


def check_manifest(data, processor, version):
    """What is wrong with an application manifest, of an image for the
    processor (its processorArchitecture name)."""
    failures = []
    if not data.startswith(XML_DECLARATION):
        failures.append(f"manifest opens with {data[:60]!r}, not {XML_DECLARATION!r}")
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        return failures + [f"manifest: {error}"]

    def name(element):
        found = re.fullmatch(r"\{([^}]*)\}(.*)", element.tag)
        return (found[1], found[2]) if found else ("", element.tag)

    def walk(element, allowed):
        what = name(element)
        if what not in allowed:
            failures.append(f"manifest element {what[1]} of {what[0] or 'no namespace'}: "
                            "unknown here")
            return
        attributes, children = MANIFEST[what]
        for attribute, value in element.attrib.items():
            valid = attributes.get(attribute)
            if valid is None or not valid(value):
                failures.append(f"manifest {what[1]} {attribute}={value!r}: unknown or invalid")
        if what not in MANIFEST_TEXT and (element.text or "").strip():
            failures.append(f"manifest {what[1]} holds text {element.text.strip()!r}")
        for child in element:
            if (child.tail or "").strip():
                failures.append(f"manifest {what[1]} holds text {child.tail.strip()!r}")
            walk(child, children)

    walk(root, {(V1, "assembly")})

    def values(path, attribute):
        return [e.get(attribute) for e in root.iterfind(path, {"v1": V1, "v3": V3, "c": COMPAT})]

    def expect(what, got, want):
        if got != want:
            failures.append(f"{what}: {got!r}, expected {want!r}")

    expect("manifest version", values(".", "manifestVersion"), ["1.0"])
    identity = "v1:assemblyIdentity"
    expect("identity", [values(identity, a) for a in ("type", "name", "version")],
           [["win32"], ["wol"], [version]])
    expect("identity's processor against the image's", values(identity, "processorArchitecture"),
           [processor])
    expect("description", [e.text for e in root.iterfind("v1:description", {"v1": V1})],
           ["局域网唤醒工具 (Wake-on-LAN)"])
    level = "v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel"
    expect("execution level", values(level, "level"), ["asInvoker"])
    expect("UI access", values(level, "uiAccess"), ["false"])
    systems = values("c:compatibility/c:application/c:supportedOS", "Id")
    expect("supported systems", [SUPPORTED_OS.get(s, s) for s in systems], WOL_SUPPORTED_OS)
    return failures


def check(pe, version):
    """What is wrong with the resources of an image that pefile read, and a
    line that sums them up."""
    license_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE")
    with open(license_path, encoding="utf-8") as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
    try:
        found = resources(pe)
    except (ValueError, struct.error) as error:
        return [f"malformed resources: {error}"], ""
    failures = []
    kinds = {(kind, name) for kind, name, _ in found}
    if kinds != {(RT_VERSION, 1), (RT_MANIFEST, PROCESS_MANIFEST)}:
        failures.append(f"resources {sorted(kinds, key=str)}, expected a version resource and "
                        "a manifest")
    processor = PROCESSORS.get(pe.FILE_HEADER.Machine, f"machine 0x{pe.FILE_HEADER.Machine:x}")
    for (kind, _, language), data in found.items():
        try:
            if kind == RT_VERSION:
                failures += check_version(data, language, version, copyright_line)
            elif kind == RT_MANIFEST:
                failures += check_manifest(data, processor, version)
        except (ValueError, KeyError, struct.error) as error:
            failures.append(f"malformed resource {kind}: {error}")
    return failures, (f"version {version}, {copyright_line}; manifest: {processor}, asInvoker, "
                      + ", ".join(WOL_SUPPORTED_OS))
