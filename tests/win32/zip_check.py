#!/usr/bin/env python3
"""The Windows zip as a user gets it: one folder named after the program and its version, holding exactly
fayly.exe, its README (its English and Russian halves telling the same facts) and the licence texts; fayly.exe stripped,
needing no DLL beside it, with its version resource, its icon and a manifest that declares the resolution
awareness the form scales by; each text as Notepad reads it.
Usage: zip_check.py ZIP VERSION"""

import struct
import sys
import unittest
import xml.etree.ElementTree as ET
import zipfile

ZIP, VERSION = sys.argv[1], sys.argv[2]
TOP = f"fayly-{VERSION}-win64/"
# What both halves of README.txt must say, in the words of each: the unpacked folder, the dialog's registry
# key, the slowness under Wine, the names and characters the code page lacks, the crash of Wine's dialog
# with long paths, the line breaks, the licence.
README_FACTS = [(f"folder fayly-{VERSION}-win64", f"папку fayly-{VERSION}-win64"), ("ComDlg32", "ComDlg32"),
                ("under Wine it takes seconds", "под Wine на нескольких мегабайтах оно тратит секунды"),
                ("(café.txt", "(café.txt"), ('becomes "?"', "становится «?»"),
                ("more than 260 characters", "длиннее 260 знаков"), ("CR LF", "CR LF"), ("MIT", "MIT")]
TEXTS = ["README.txt", "LICENSE.txt", "licenses/winpthreads.txt", "licenses/mingw-w64-runtime.txt",
         "licenses/gcc-runtime-exception.txt"]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
# What every Windows has: no DLL of the compiler's or of a library's may be needed.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comdlg32.dll", "msvcrt.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll", "comctl32.dll"}


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        (self.machine, sections, _, self.symbols_at, self.symbols, optional_size,
         _) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode()
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((name, rva, max(vsize, raw_size), raw))

    def at(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} in no section")

    def string(self, rva):
        offset = self.at(rva)
        return self.data[offset:self.data.index(b"\0", offset)].decode()

    def imports(self):
        rva = self.directories[1][0]
        names = []
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, self.at(rva))
            if not any(descriptor):
                return names
            names.append(self.string(descriptor[3]).lower())
            rva += 20

    def resources(self):
        """{(type, name): bytes}, names and types as numbers or strings, the first language of each."""
        base = self.at(self.directories[2][0])

        def entries(offset):
            named, ids = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                if key & 0x80000000:
                    at = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    key = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield key, target

        found = {}
        for kind, names in entries(0):
            for name, languages in entries(names & 0x7FFFFFFF):
                _, leaf = next(entries(languages & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                found[(kind, name)] = self.data[self.at(rva):self.at(rva) + size]
        return found


def version_strings(block):
    """The StringFileInfo values of a VS_VERSIONINFO resource, and its fixed file version."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_at:value_at + value_size]
        children, child = [], (value_at + value_size + 3) & ~3
        while child < at + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, _ = node(0)
    assert key == "VS_VERSION_INFO"
    strings = {}
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for table, _, values, _ in tables:
                strings.update({k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in values})
    ms, ls = struct.unpack_from("<II", fixed, 8)
    return strings, (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = zipfile.ZipFile(ZIP)
        cls.exe = PE(cls.read("fayly.exe"))

    @classmethod
    def read(cls, name):
        return cls.zip.read(TOP + name)

    def test_holds_the_program_its_readme_and_the_licences_in_one_folder(self):
        self.assertEqual([n for n in self.zip.namelist() if not n.startswith(TOP)], [], "outside the folder")
        files = [n[len(TOP):] for n in self.zip.namelist() if not n.endswith("/")]
        self.assertEqual(sorted(files), sorted(["fayly.exe", *TEXTS]))
        for name in TEXTS:
            text = self.read(name)
            self.assertTrue(text.startswith(b"\xef\xbb\xbf"), f"{name}: no byte order mark")
            self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), f"{name}: a line not ended by CR LF")
            text.decode("utf-8-sig")
        self.assertIn("MIT License", self.read("LICENSE.txt").decode("utf-8-sig"))

    def test_the_readme_halves_tell_the_same(self):
        readme = self.read("README.txt").decode("utf-8-sig")
        english, russian = readme.split("\r\n\r\n\r\nФАЙЛЫ — ", 1)
        for in_english, in_russian in README_FACTS:
            self.assertIn(in_english, " ".join(english.split()), "the English half")
            self.assertIn(in_russian, " ".join(russian.split()), "the Russian half")

    def test_the_program_is_stripped_and_needs_no_dll_beside_it(self):
        self.assertEqual((self.exe.machine, self.exe.subsystem), (0x8664, 2), "x86-64, GUI subsystem")
        self.assertEqual((self.exe.symbols_at, self.exe.symbols), (0, 0), "a symbol table")
        self.assertEqual([s[0] for s in self.exe.sections if s[0].startswith((".debug", "/"))], [])
        self.assertLess(len(self.read("fayly.exe")), 1 << 20)
        self.assertLessEqual(set(self.exe.imports()), SYSTEM_DLLS)

    def test_version_resource_icon_and_manifest(self):
        resources = self.exe.resources()
        strings, fixed = version_strings(resources[(RT_VERSION, 1)])
        numbers = tuple(int(n) for n in VERSION.split(".")) + (0,)
        self.assertEqual(fixed, numbers)
        self.assertEqual({k: strings.get(k) for k in ("ProductName", "ProductVersion", "FileVersion",
                                                       "OriginalFilename", "FileDescription")},
                         {"ProductName": "fayly", "ProductVersion": VERSION, "FileVersion": VERSION,
                          "OriginalFilename": "fayly.exe",
                          "FileDescription": "ФАЙЛЫ — редактор текстовых файлов"})
        self.assertRegex(strings.get("LegalCopyright", ""), r"^© \d{4} The fayly developers")
        self.assertIn((RT_GROUP_ICON, "MAINICON"), resources)
        self.assertTrue(any(kind == RT_ICON for kind, _ in resources))

        manifest = ET.fromstring(resources[(RT_MANIFEST, 1)])
        settings = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
        awareness = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
        self.assertEqual([e.text for e in manifest.iter(settings + "dpiAware")], ["true"])
        self.assertEqual([e.text for e in manifest.iter(awareness + "dpiAwareness")], ["system"])
        dependencies = [e.get("name") for e in manifest.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")]
        self.assertIn("Microsoft.Windows.Common-Controls", dependencies)
        levels = [e.get("level") for e in manifest.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
