#!/usr/bin/env python3
"""Repairs the DLL entry names of a type library written by widl.

widl of some releases stores every module function's entry("name") as the
one-character string "#", so ITypeInfo::GetDllEntry returns "#" and a host
cannot bind the function to its export. This script reads the intended names
from the .idl description and makes each module function's entry field point
to a string-table entry holding that name. It also replaces widl's build time
stamp, so that the same description always gives the same bytes.

Usage: fix_typelib.py --idl DESCRIPTION.idl INPUT.tlb OUTPUT.tlb

The type library is in the MSFT layout (the one ICreateTypeLib2 writes):

  header (0x54 bytes) [help-string-DLL offset] typeinfo offsets[]
  segment directory: 15 x (file offset, length, -1, 0x0f)
  segments: typeinfo table, ..., name table, string table, type descriptors,
            array descriptors, custom data, custom-data GUID directory, ...
  per typeinfo, at its absolute "memoffset": the member records.

A string-table entry is a little-endian 16-bit length, the bytes, and 'W'
(0x57) padding up to a multiple of 4. A function record holds, after its
fixed part, optional fields of which the third is the entry: a string-table
offset, or an ordinal when bit 13 of the record's flag word is set.

The repair appends the missing names to the end of the string table and
moves everything behind it down by the same number of bytes. The only
absolute file offsets in the format are the segment directory's and each
typeinfo's memoffset; both are adjusted. Every other reference is relative
to a segment and so stays valid. The old "#" string stays in the table,
unreferenced. Afterwards the output is parsed again and every module
function's entry is checked against the description.
"""

import argparse
import os
import re
import struct
import sys
import time

MSFT_MAGIC = 0x5446534D
HEADER_SIZE = 0x54
HELPDLL_FLAG = 0x100
SEGMENT_COUNT = 15
SEG_TYPEINFO, SEG_NAMETAB, SEG_STRINGTAB, SEG_CUSTDATA, SEG_CDGUIDS = 0, 7, 8, 11, 12
GUID_TABLE = 5
TYPEINFO_SIZE = 0x64
TKIND_MODULE = 2
ENTRY_IS_ORDINAL = 0x2000
HAS_DEFAULTS = 0x1000
FUNC_FIXED_SIZE = 24  # record size .. nrargs/nroargs
PARAM_SIZE = 12
VT_BSTR, VT_UI4 = 8, 19

# Custom data widl adds to the library: the build time (VT_UI4, seconds since
# 1970) and a text "Created by WIDL version ... at <asctime>\n".
STAMP_TIME_GUID = bytes.fromhex("63ba77de7c51d111a2da0000f8773ce9")
STAMP_TEXT_GUID = bytes.fromhex("65ba77de7c51d111a2da0000f8773ce9")


class TypeLibError(Exception):
    pass


def entries_from_idl(path):
    """Maps each function name to the entry("...") given in its attributes."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    found = {}
    pattern = re.compile(r"\[([^\[\]]*)\]\s*([^\[\];{}()]*?)\b(\w+)\s*\(")
    for m in pattern.finditer(text):
        entry = re.search(r'\bentry\s*\(\s*"([^"]*)"\s*\)', m.group(1))
        if not entry:
            continue
        name = m.group(3)
        if found.get(name, entry.group(1)) != entry.group(1):
            raise TypeLibError(f"{path}: {name} is declared with two different entries")
        found[name] = entry.group(1)
    if not found:
        raise TypeLibError(f"{path}: no entry(...) attributes found")
    return found


def encode_string(s):
    raw = s.encode("ascii")
    if len(raw) > 0xFFFF:
        raise TypeLibError(f"string too long: {s!r}")
    out = struct.pack("<H", len(raw)) + raw
    return out + b"W" * (-len(out) % 4)


def asctime_utc(epoch):
    t = time.gmtime(epoch)
    days = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    return "%s %s%3d %02d:%02d:%02d %d\n" % (days[t.tm_wday], months[t.tm_mon - 1], t.tm_mday,
                                             t.tm_hour, t.tm_min, t.tm_sec, t.tm_year)


class TypeLib:
    def __init__(self, data):
        self.data = bytearray(data)
        if len(data) < HEADER_SIZE or self.i32(0) != MSFT_MAGIC:
            raise TypeLibError("not an MSFT type library")
        self.typeinfo_count = self.i32(0x20)
        at = HEADER_SIZE + (4 if self.i32(0x14) & HELPDLL_FLAG else 0)
        self.typeinfo_offsets = [self.i32(at + 4 * i) for i in range(self.typeinfo_count)]
        self.segdir = at + 4 * self.typeinfo_count
        self.check(self.segdir + 16 * SEGMENT_COUNT <= len(self.data), "segment directory")

    # -- raw access ---------------------------------------------------------
    def i32(self, at):
        self.check(0 <= at and at + 4 <= len(self.data), f"read at {at:#x}")
        return struct.unpack_from("<i", self.data, at)[0]

    def put32(self, at, value):
        struct.pack_into("<i", self.data, at, value)

    def check(self, ok, what):
        if not ok:
            raise TypeLibError(f"malformed type library: {what}")

    def segment(self, index):
        at = self.segdir + 16 * index
        return self.i32(at), self.i32(at + 4)

    def string(self, offset):
        base, length = self.segment(SEG_STRINGTAB)
        self.check(0 <= offset and offset + 2 <= length, f"string offset {offset:#x}")
        n = struct.unpack_from("<H", self.data, base + offset)[0]
        self.check(offset + 2 + n <= length, f"string at {offset:#x}")
        return bytes(self.data[base + offset + 2:base + offset + 2 + n]).decode("latin-1")

    def name(self, offset):
        base, length = self.segment(SEG_NAMETAB)
        self.check(0 <= offset and offset + 12 <= length, f"name offset {offset:#x}")
        n = self.i32(base + offset + 8) & 0xFF
        return bytes(self.data[base + offset + 12:base + offset + 12 + n]).decode("latin-1")

    def typeinfo(self, index):
        base, length = self.segment(SEG_TYPEINFO)
        at = base + self.typeinfo_offsets[index]
        self.check(self.typeinfo_offsets[index] + TYPEINFO_SIZE <= length, "typeinfo table")
        return at

    # -- module functions ---------------------------------------------------
    def module_functions(self):
        """Yields (function name, file offset of its entry field, flag word)."""
        for index in range(self.typeinfo_count):
            ti = self.typeinfo(index)
            if self.i32(ti) & 0xF != TKIND_MODULE:
                continue
            members = self.i32(ti + 4)
            counts = self.i32(ti + 0x18)
            funcs, total = counts & 0xFFFF, (counts & 0xFFFF) + ((counts >> 16) & 0xFFFF)
            records_size = self.i32(members)
            names_at = members + 4 + records_size + 4 * total
            record = members + 4
            for i in range(funcs):
                size = self.i32(record) & 0xFFFF
                flags = self.i32(record + 16)
                nargs = struct.unpack_from("<h", self.data, record + 20)[0]
                tail = nargs * (PARAM_SIZE + (4 if flags & HAS_DEFAULTS else 0))
                optional = (size - FUNC_FIXED_SIZE - tail) // 4
                self.check(size >= FUNC_FIXED_SIZE and record + size <= members + 4 + records_size,
                           "function record")
                name = self.name(self.i32(names_at + 4 * i))
                entry_at = record + FUNC_FIXED_SIZE + 8 if optional >= 3 else None
                yield name, entry_at, flags
                record += size

    # -- repairs ------------------------------------------------------------
    def insert_strings(self, blob):
        """Appends encoded strings to the string table; returns their offset."""
        base, length = self.segment(SEG_STRINGTAB)
        self.check(base > 0, "string table")
        where, grow = base + length, len(blob)
        old_end = len(self.data)
        self.data[where:where] = blob
        for i in range(SEGMENT_COUNT):
            at = self.segdir + 16 * i
            offset = self.i32(at)
            if i == SEG_STRINGTAB:
                self.put32(at + 4, length + grow)
            elif offset != -1 and offset >= where:
                self.put32(at, offset + grow)
        for index in range(self.typeinfo_count):
            ti = self.typeinfo(index)
            members = self.i32(ti + 4)
            # A typeinfo without members points at the end of the file.
            if where <= members <= old_end:
                self.put32(ti + 4, members + grow)
        return length

    def fix_entries(self, wanted):
        pending = []
        for name, entry_at, flags in self.module_functions():
            if name not in wanted:
                raise TypeLibError(f"module function {name} has no entry in the description")
            if entry_at is None or flags & ENTRY_IS_ORDINAL:
                raise TypeLibError(f"module function {name} is not bound by name")
            if self.string(self.i32(entry_at)) != wanted[name]:
                pending.append((name, entry_at))
        if not pending:
            return 0
        blob, offsets = bytearray(), {}
        for name, _ in pending:
            if wanted[name] not in offsets:
                offsets[wanted[name]] = len(blob)
                blob += encode_string(wanted[name])
        # Entry fields lie in the member records, which the insertion moves:
        # find them again afterwards.
        start = self.insert_strings(bytes(blob))
        names = {name for name, _ in pending}
        for name, entry_at, _ in self.module_functions():
            if name in names:
                self.put32(entry_at, start + offsets[wanted[name]])
        return len(pending)

    def custom_data(self):
        """Yields (GUID bytes, file offset of the value) of the library's custom data."""
        guids, _ = self.segment(GUID_TABLE)
        directory, dir_length = self.segment(SEG_CDGUIDS)
        values, _ = self.segment(SEG_CUSTDATA)
        link, seen = self.i32(0x40), set()
        while link != -1:
            self.check(0 <= link < dir_length and link not in seen, "custom data directory")
            seen.add(link)
            guid_offset, data_offset, link = (self.i32(directory + link + k) for k in (0, 4, 8))
            yield bytes(self.data[guids + guid_offset:guids + guid_offset + 16]), values + data_offset

    def fix_stamp(self, epoch):
        for guid, at in self.custom_data():
            vt = struct.unpack_from("<H", self.data, at)[0]
            if guid == STAMP_TIME_GUID and vt == VT_UI4:
                self.put32(at + 2, epoch if epoch < 2**31 else epoch - 2**32)
            elif guid == STAMP_TEXT_GUID and vt == VT_BSTR:
                n = self.i32(at + 2)
                text = bytes(self.data[at + 6:at + 6 + n])
                m = re.search(rb" at (\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d+\n)$", text)
                stamp = asctime_utc(epoch).encode("ascii")
                if m and len(m.group(1)) == len(stamp):
                    start = at + 6 + m.start(1)
                    self.data[start:start + len(stamp)] = stamp


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--idl", required=True, help="the description the library was built from")
    parser.add_argument("input")
    parser.add_argument("output")
    args = parser.parse_args()
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0")) & 0xFFFFFFFF
    try:
        wanted = entries_from_idl(args.idl)
        with open(args.input, "rb") as f:
            lib = TypeLib(f.read())
        lib.fix_entries(wanted)
        lib.fix_stamp(epoch)
        # Read the result back as a loader would and check every binding.
        check = TypeLib(bytes(lib.data))
        bound = 0
        for name, entry_at, flags in check.module_functions():
            if entry_at is None or flags & ENTRY_IS_ORDINAL or \
                    check.string(check.i32(entry_at)) != wanted[name]:
                raise TypeLibError(f"entry of {name} did not come out right")
            bound += 1
        if bound == 0:
            raise TypeLibError("the type library has no module functions")
    except (TypeLibError, OSError, struct.error) as e:
        sys.stderr.write(f"fix_typelib.py: {args.input}: {e}\n")
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(lib.data)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
