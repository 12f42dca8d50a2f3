#!/usr/bin/python3
"""Checks of the built Windows program file, read back with pefile.

  pe_check.py imports PROGRAM    every imported DLL is one of Windows' own
  pe_check.py resources PROGRAM  the icon group, version block, manifest and
                                 message table

Each prints what it found and exits 1 naming every difference.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

# DLLs that every Windows 10 and 11 installation carries (and the API sets that
# stand for them). A program that imports only these needs nothing installed.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "d2d1.dll", "d3d11.dll", "d3d12.dll", "d3d9.dll", "dcomp.dll", "dwmapi.dll",
    "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "msvcrt.dll", "mpr.dll", "netapi32.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "opengl32.dll", "secur32.dll", "setupapi.dll",
    "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll",
    "uxtheme.dll", "version.dll", "winmm.dll", "winspool.drv", "ws2_32.dll",
    "wtsapi32.dll", "authz.dll", "normaliz.dll", "dnsapi.dll", "wldap32.dll",
}

EXPECTED_ICONS = sorted([(48, 8), (48, 32), (32, 8), (32, 32), (16, 8), (16, 32)])
EXPECTED_STRINGS = {
    "CompanyName": "MONTAVIA SISTEMAS LTDA",
    "FileVersion": "1.0.0.0",
    "InternalName": "IMPORTADOR DE PEDIDOS",
    "OriginalFilename": "IMPORTADOR DE PEDIDOS MONTAVIA",
    "ProductName": "IMPORTADOR DE PEDIDOS MONTAVIA",
    "ProductVersion": "1.0.0.0",
}
EN_US, CP_1252 = 0x0409, 1252
PT_BR = 0x0416
# The event IDs the program writes (resources/event_messages.mc): each
# message is the event's one string alone, so that Event Viewer shows the
# program's own text, in English and Brazilian Portuguese alike.
EXPECTED_MESSAGES = {1: "%1", 2: "%1"}
MESSAGE_LANGUAGES = [EN_US, PT_BR]


def check_imports(pe):
    """Returns the problems: each imported DLL that is not Windows' own."""
    problems = []
    names = sorted({entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])})
    print("imports: " + " ".join(names))
    for name in names:
        if name not in SYSTEM_DLLS and not name.startswith(("api-ms-win-", "ext-ms-win-")):
            problems.append(f"imports {name}, which is not part of Windows")
    return problems


def resources_of(pe, type_id):
    """Returns [(name or id, language, bytes)] of every resource of type_id."""
    found = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in directory.entries if directory else []:
        if type_entry.id != type_id:
            continue
        for name_entry in type_entry.directory.entries:
            name = str(name_entry.name) if name_entry.name is not None else name_entry.id
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                found.append((name, lang_entry.id,
                              pe.get_data(data.OffsetToData, data.Size)))
    return found


def icon_image_format(data):
    """Returns (size, bits per pixel) of one RT_ICON image: PNG or DIB."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        return width, depth * channels
    _, width, _, _, bits = struct.unpack("<IiiHH", data[:16])
    return width, bits


def check_icons(pe):
    problems = []
    groups = resources_of(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    names = [name for name, _, _ in groups]
    print(f"icon groups: {names}")
    if names != ["MAINICON"]:
        return [f"icon groups are {names}, expected only MAINICON"]
    data = groups[0][2]
    _, _, count = struct.unpack("<HHH", data[:6])
    images = {ident: blob for ident, _, blob in resources_of(pe, pefile.RESOURCE_TYPE["RT_ICON"])}
    formats = []
    for k in range(count):
        entry = data[6 + 14 * k: 6 + 14 * (k + 1)]
        _, _, _, _, _, bits, _, ident = struct.unpack("<BBBBHHIH", entry)
        if ident not in images:
            problems.append(f"MAINICON names image {ident}, which is missing")
            continue
        size, image_bits = icon_image_format(images[ident])
        if image_bits != bits:
            problems.append(f"image {ident}: the group says {bits} bits, the image has {image_bits}")
        formats.append((size, image_bits))
    print(f"MAINICON images (pixels, bits per pixel): {sorted(formats)}")
    if sorted(formats) != EXPECTED_ICONS:
        problems.append(f"MAINICON holds {sorted(formats)}, expected {EXPECTED_ICONS}")
    return problems


def check_version(pe):
    problems = []
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        return ["no version block"]
    fixed = pe.VS_FIXEDFILEINFO[0]
    versions = {
        "file version": (fixed.FileVersionMS, fixed.FileVersionLS),
        "product version": (fixed.ProductVersionMS, fixed.ProductVersionLS),
    }
    for what, (ms, ls) in versions.items():
        text = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        print(f"fixed {what}: {text}")
        if text != "1.0.0.0":
            problems.append(f"fixed {what} is {text}, expected 1.0.0.0")
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables.append((table.LangID.decode(),
                               {k.decode(): v.decode() for k, v in table.entries.items()}))
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.extend(var.entry.values())
    print(f"string tables: {tables}")
    print(f"translations: {translations}")
    expected_table = f"{EN_US:04x}{CP_1252:04x}"
    if [lang.lower() for lang, _ in tables] != [expected_table]:
        problems.append(f"string tables {[lang for lang, _ in tables]}, expected one, {expected_table}")
    elif tables[0][1] != EXPECTED_STRINGS:
        problems.append(f"strings {tables[0][1]}, expected {EXPECTED_STRINGS}")
    if [t.lower() for t in translations] != [f"0x{EN_US:04x} 0x{CP_1252:04x}"]:
        problems.append(f"translations {translations}, expected English (United States), 1252")
    return problems


def check_manifest(pe):
    manifests = resources_of(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    print(f"manifests: {[(name, lang) for name, lang, _ in manifests]}")
    if len(manifests) != 1 or manifests[0][0] != 1:
        return [f"expected one manifest, id 1; found {[(n, l) for n, l, _ in manifests]}"]
    root = ElementTree.fromstring(manifests[0][2])
    problems = []
    dpi = [e.text for e in root.iter() if e.tag.endswith("}dpiAware")]
    dependencies = [
        (e.get("name"), e.get("version"))
        for e in root.iter()
        if e.tag.endswith("}assemblyIdentity") and e.get("name") != root.find(
            "{urn:schemas-microsoft-com:asm.v1}assemblyIdentity").get("name")
    ]
    levels = [(e.get("level"), e.get("uiAccess"))
              for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    print(f"manifest: dpiAware {dpi}, dependencies {dependencies}, execution level {levels}")
    if dpi != ["True/PM"]:
        problems.append(f"DPI awareness {dpi}, expected True/PM")
    if dependencies != [("Microsoft.Windows.Common-Controls", "6.0.0.0")]:
        problems.append(f"dependencies {dependencies}, expected the common controls 6.0.0.0")
    if levels != [("asInvoker", "false")]:
        problems.append(f"execution level {levels}, expected asInvoker without UI access")
    return problems


def message_table(data):
    """Returns {message ID: text} of one RT_MESSAGETABLE resource, each text
    without the line end the message compiler puts after it."""
    messages = {}
    (blocks,) = struct.unpack_from("<I", data)
    for k in range(blocks):
        low, high, at = struct.unpack_from("<III", data, 4 + 12 * k)
        for ident in range(low, high + 1):
            length, flags = struct.unpack_from("<HH", data, at)
            raw = data[at + 4: at + length]
            text = raw.decode("utf-16-le" if flags & 1 else "cp1252").rstrip("\0")
            messages[ident] = text.rstrip("\r\n")
            at += length
    return messages


def check_messages(pe):
    tables = resources_of(pe, pefile.RESOURCE_TYPE["RT_MESSAGETABLE"])
    print(f"message tables: {[(name, hex(lang)) for name, lang, _ in tables]}")
    found = sorted((name, lang) for name, lang, _ in tables)
    expected = [(1, lang) for lang in sorted(MESSAGE_LANGUAGES)]
    if found != expected:
        return [f"message tables {found}, expected {expected}"]
    problems = []
    for _, lang, data in tables:
        messages = message_table(data)
        print(f"messages ({lang:#06x}): {messages}")
        if messages != EXPECTED_MESSAGES:
            problems.append(f"messages ({lang:#06x}) {messages}, expected {EXPECTED_MESSAGES}")
    return problems


def main(argv):
    if len(argv) != 3 or argv[1] not in ("imports", "resources"):
        print(__doc__, file=sys.stderr)
        return 2
    pe = pefile.PE(argv[2])
    if argv[1] == "imports":
        problems = check_imports(pe)
    else:
        problems = check_icons(pe) + check_version(pe) + check_manifest(pe) + check_messages(pe)
    for problem in problems:
        print(f"{argv[2]}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
