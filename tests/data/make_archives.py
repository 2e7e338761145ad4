#!/usr/bin/env python3
"""Writes the small archives that the console tests of kzunpak read.

Usage: python3 make_archives.py [--check]

Every archive is built byte by byte here, independently of the project's own
writer, so the extractor is checked against the archive layout itself and
hostile archives can be made on purpose. The output is fully determined by
this file: running it again reproduces identical bytes. With --check nothing
is written; the exit status says whether the files on disk are up to date.

The console tests import this module for the contents a correct extractor
must produce (ARCHIVES[...].contents()).
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

VERSION = 18
TRAILER_MASK = 0x2B
COPYRIGHT = b"vilmpak test data"

STORED, LZSS, DIRECTORY, LZSS_XOR = 0, 1, 2, 3

# Masks of the XOR stream variant (method 3): flag and literal bytes use
# BYTE_MASK, match words WORD_MASK[((F >> k) >> 3) & 7] with F the group's
# unmasked flag byte and k the token's position in the group.
BYTE_MASK = 0x5D
WORD_MASK = (0x6A13, 0x0C9E, 0xB247, 0x0058, 0x3DE1, 0x9A06, 0x51C9, 0x0472)


# --- LZSS streams -------------------------------------------------------------

def lzss_tokens(data, matches=True):
    """Greedy parse: literal bytes and (distance, length) matches."""
    tokens = []
    pos = 0
    while pos < len(data):
        best_len, best_dist = 0, 0
        if matches:
            for dist in range(1, min(pos, 4095) + 1):
                length = 0
                while (length < 17 and pos + length < len(data)
                       and data[pos + length - dist] == data[pos + length]):
                    length += 1
                if length > best_len:
                    best_len, best_dist = length, dist
        if best_len >= 2:
            tokens.append((best_dist, best_len))
            pos += best_len
        else:
            tokens.append(data[pos])
            pos += 1
    return tokens


def lzss_stream(data, masked=False, matches=True):
    tokens = lzss_tokens(data, matches)
    out = bytearray()
    for start in range(0, len(tokens), 8):
        group = tokens[start:start + 8]
        flags = 0
        for k, token in enumerate(group):
            if isinstance(token, tuple):
                flags |= 1 << k
        out.append(flags ^ (BYTE_MASK if masked else 0))
        for k, token in enumerate(group):
            if isinstance(token, tuple):
                dist, length = token
                word = ((length - 2) << 12) | dist
                if masked:
                    word ^= WORD_MASK[((flags >> k) >> 3) & 7]
                out += struct.pack("<H", word)
            else:
                out.append(token ^ (BYTE_MASK if masked else 0))
    return bytes(out)


def lzss_decode(stream, masked=False):
    """Reference decoder, used only to check the streams made above."""
    out = bytearray()
    pos = 0
    while pos < len(stream):
        flags = stream[pos] ^ (BYTE_MASK if masked else 0)
        pos += 1
        for k in range(8):
            if pos >= len(stream):
                break
            if flags >> k & 1:
                word = struct.unpack_from("<H", stream, pos)[0]
                pos += 2
                if masked:
                    word ^= WORD_MASK[((flags >> k) >> 3) & 7]
                dist, length = word & 0xFFF, (word >> 12) + 2
                assert 0 < dist <= len(out)
                for _ in range(length):
                    out.append(out[-dist])
            else:
                out.append(stream[pos] ^ (BYTE_MASK if masked else 0))
                pos += 1
    return bytes(out)


# --- archives -----------------------------------------------------------------

class Entry:
    """One directory record.

    name      str (written as GB18030) or bytes (written as is)
    content   what a correct extractor writes for this entry: bytes for a file,
              None for a directory or an entry it must refuse
    payload   bytes placed in the data area; by default the content, encoded
              as the method says
    offset, stored, unpacked   overrides of the record's fields
    terminated  False leaves out the name's terminating zero byte
    """

    def __init__(self, name, method, content=None, payload=None, offset=None, stored=None,
                 unpacked=None, terminated=True, matches=True):
        self.name = name
        self.method = method
        self.content = content
        self.offset = offset
        self.terminated = terminated
        if payload is None:
            payload = b""
            if method == STORED:
                payload = content
            elif method in (LZSS, LZSS_XOR):
                masked = method == LZSS_XOR
                payload = lzss_stream(content, masked, matches)
                assert lzss_decode(payload, masked) == content
        self.payload = payload
        self.stored = len(payload) if stored is None else stored
        if unpacked is None:
            unpacked = 0 if method == DIRECTORY else len(content if content is not None else payload)
        self.unpacked = unpacked

    def name_bytes(self):
        if isinstance(self.name, bytes):
            return self.name
        return self.name.encode("gb18030")


def folder(name):
    return Entry(name, DIRECTORY)


def stored(name, text):
    return Entry(name, STORED, text if isinstance(text, bytes) else text.encode("utf-8"))


class Archive:
    """Entries in record order and the choices of the trailer.

    count       entry count written in the trailer (default: len(entries))
    tail        raw bytes appended to the directory (a cut record)
    masked      write the trailer fields XOR TRAILER_MASK
    """

    def __init__(self, entries, count=None, tail=b"", masked=False, version=VERSION):
        self.entries = entries
        self.count = len(entries) if count is None else count
        self.tail = tail
        self.masked = masked
        self.version = version

    def contents(self):
        """Entry name -> bytes for files, None for directories (str names only)."""
        return {e.name: e.content for e in self.entries if isinstance(e.name, str)}

    def build(self):
        data = bytearray()
        records = bytearray()
        for e in self.entries:
            offset = len(data) if e.offset is None else e.offset
            data += e.payload
            name = e.name_bytes()
            assert len(name) <= 255
            records += struct.pack("<BBIII", len(name), e.method, offset & 0xFFFFFFFF,
                                   e.stored & 0xFFFFFFFF, e.unpacked & 0xFFFFFFFF)
            records += name + (b"\0" if e.terminated else b"")
        records += self.tail
        block = COPYRIGHT + bytes([0x71, 0x00, len(COPYRIGHT) + 1])
        dir_offset = len(data) + len(block)
        size = dir_offset + len(records) + 9
        # The reader takes the trailer as masked when the plain reading of the
        # written fields does not fit before the trailer but the masked reading
        # does. Make sure each archive is read the way it was meant to be.
        mask = TRAILER_MASK if self.masked else 0
        written = (dir_offset ^ mask, self.count ^ mask)

        def fits(offset, count):
            return offset + count * 14 <= size - 9

        plain_fits = fits(*written)
        masked_fits = fits(written[0] ^ TRAILER_MASK, written[1] ^ TRAILER_MASK)
        assert (not plain_fits and masked_fits) == self.masked
        trailer = struct.pack("<IIB", written[0], written[1], self.version)
        return bytes(data + block + records + trailer)


EVIL = b"evil\n"  # data of entries that must never be written

GOOD = Archive([
    folder("good"),
    folder("good/empty"),
    Entry("good/lzss.txt", LZSS, b"Packed with matches: abcabcabcabc, " * 4 + b"end.\n"),
    stored("good/stored.txt", "Stored as is.\r\nSecond line\n"),
    folder("good/sub"),
    # Every byte value class the XOR masks touch, 0x5D (the mask) included.
    Entry("good/sub/xor.bin", LZSS_XOR,
          bytes(range(0, 256, 5)) + b"\x5d" * 20 + b"\x00\xff" * 6 + b"tail"),
    stored("good/sub/中文.txt", "中文内容\n"),
    stored("good/zero.txt", b""),
    Entry("good/𠀀.txt", LZSS, "四字节 𠀀 name, literals only\n".encode("utf-8"), matches=False),
])

# A writer sorts records by UTF-16 name, so a directory precedes its contents.
assert [e.name for e in GOOD.entries] == sorted(
    (e.name for e in GOOD.entries), key=lambda n: n.encode("utf-16-be"))

ARCHIVES = {
    "good.pak": GOOD,
    "masked.pak": Archive([
        folder("masked"),
        stored("masked/m.txt", "read through a masked trailer\n"),
    ], masked=True),
    "count0.pak": Archive([]),
    "version17.pak": Archive(GOOD.entries, version=17),
    "sizes_differ.pak": Archive([
        folder("sizes"),
        Entry("sizes/short.bin", STORED, payload=b"12345", unpacked=6),
        Entry("sizes/long.bin", STORED, payload=b"1234567", unpacked=6),
        stored("sizes/good.txt", "after the mismatches\n"),
    ]),
    "method7.pak": Archive([
        folder("m7"),
        Entry("m7/seven.bin", 7, payload=b"\x00seven\n"),
        stored("m7/good.txt", "after method 7\n"),
        # 255 shows whether the method is printed as an unsigned byte.
        Entry("m7/ff.bin", 255, payload=b"\x00ff\n"),
        stored("m7/last.txt", "after method 255\n"),
    ]),
    # Unsafe shapes on every system, with good entries between them.
    "traversal.pak": Archive([
        folder("trav"),
        Entry("../up1.txt", STORED, payload=EVIL),
        stored("trav/a..b.txt", "dots inside a name are fine\n"),
        Entry("trav/../../up2.txt", STORED, payload=EVIL),
        Entry("/abs.txt", STORED, payload=EVIL),
        stored("trav/ok1.txt", "between unsafe names\n"),
        Entry("\\abs2.txt", STORED, payload=EVIL),
        Entry("C:drive.txt", STORED, payload=EVIL),
        Entry("\\\\server\\share\\unc.txt", STORED, payload=EVIL),
        Entry("//server/share/unc2.txt", STORED, payload=EVIL),
        stored("trav/..a", "leading dots are fine\n"),
        Entry("..\\up3.txt", STORED, payload=EVIL),
        Entry("trav\\..\\..\\up4.txt", STORED, payload=EVIL),
        Entry("trav/x/../inside.txt", STORED, payload=EVIL),
        Entry("trav/..", DIRECTORY),
        Entry("..", STORED, payload=EVIL),
        stored("trav/ok2.txt", "last entry\n"),
    ]),
    # Names that only Windows aliases: refused there, ordinary files elsewhere.
    "win_names.pak": Archive([
        folder("win"),
        stored("win/CON", "con\n"),
        stored("win/ok1.txt", "ok1\n"),
        stored("win/nul", "nul\n"),
        stored("win/COM1", "com1\n"),
        stored("win/LPT1", "lpt1\n"),
        stored("win/con.txt", "con.txt\n"),
        stored("win/aux.log", "aux.log\n"),
        stored("win/Prn", "prn\n"),
        stored("win/console.txt", "not a device\n"),
        stored("win/nullable.txt", "not a device either\n"),
        stored("win/dot.", "trailing dot\n"),
        stored("win/space ", "trailing space\n"),
        stored("win/a:b", "colon\n"),
        folder("win/dir."),
        stored("win/dir./x.txt", "inside a trailing-dot folder\n"),
        stored("win/ok2.txt", "ok2\n"),
        stored("win/CONIN$", "conin\n"),
        stored("win/conout$.log", "conout\n"),
        stored("win/COM\u00b9", "com superscript one\n"),
        stored("win/lpt\u00b3.txt", "lpt superscript three\n"),
        stored("win/CON .txt", "con, spaces, extension\n"),
        stored("win/LPT\u2074", "superscript four names no port\n"),
    ]),
    # Control characters in names: printed escaped, written as they are.
    "control_names.pak": Archive([
        folder("ctl"),
        stored("ctl/esc\x1b[2J.txt", "escape sequence\n"),
        # Look-alikes of '/' and ':' fake the progress line without making
        # a folder or an alternate stream of the name.
        stored("ctl/line\nUnpacking file 9\u22159\uff1a fake.txt", "line feed\n"),
        stored("ctl/bell\x07tab\t.txt", "bell and tab\n"),
        stored("ctl/ok.txt", "after them\n"),
    ]),
    # The third record is cut inside its name; a fourth is declared.
    "truncated_dir.pak": Archive([
        folder("cut"),
        stored("cut/a.txt", "before the cut\n"),
    ], count=4, tail=struct.pack("<BBIII", 20, STORED, 0, 0, 0) + b"cut/b"),
    "huge_count.pak": Archive([
        folder("hc"),
        stored("hc/a.txt", "before the end of the directory\n"),
    ], count=0xFFFFFFF0),
    "huge_size.pak": Archive([
        folder("huge"),
        Entry("huge/big.bin", LZSS, payload=b"\x00abcdefgh\x00", unpacked=0x7FFFFFFF),
        # One byte more than eight per stored byte: impossible for a stream.
        Entry("huge/big3.bin", LZSS_XOR, payload=lzss_stream(b"abcdefghi", True),
              unpacked=8 * len(lzss_stream(b"abcdefghi", True)) + 1),
        stored("huge/after.txt", "after the huge sizes\n"),
    ]),
    "short_stream.pak": Archive([
        folder("short"),
        Entry("short/lit.bin", LZSS, payload=lzss_stream(b"12345"), unpacked=7),
        Entry("short/xor.bin", LZSS_XOR, payload=lzss_stream(b"12345", True), unpacked=6),
        # A match reaching before the start of the output ends the stream.
        Entry("short/before.bin", LZSS, payload=b"\x02A" + struct.pack("<H", 0x0005) + b"B",
              unpacked=4),
        stored("short/after.txt", "after the short streams\n"),
    ]),
    "past_end.pak": Archive([
        folder("past"),
        stored("past/first.txt", "data before the bad ranges\n"),
        Entry("past/beyond.bin", STORED, payload=b"", offset=10, stored=4000, unpacked=4000),
        # offset + size wraps around in 32 bits to a small value.
        Entry("past/wrap.bin", STORED, payload=b"", offset=0xFFFFFFF8, stored=0x10,
              unpacked=0x10),
        Entry("past/far.bin", LZSS, payload=b"", offset=0x7FFFFFFF, stored=1, unpacked=1),
        stored("past/after.txt", "after the bad ranges\n"),
    ]),
    "no_terminator.pak": Archive([
        folder("noterm"),
        stored("noterm/a.txt", "before the unterminated name\n"),
        Entry("noterm/b.txt", STORED, payload=b"b\n", terminated=False),
    ]),
    "bad_name.pak": Archive([
        folder("badname"),
        Entry(b"badname/\x81\x20.txt", STORED, payload=EVIL),
        stored("badname/mid.txt", "between bad names\n"),
        Entry(b"badname/\x81\x30\x81", STORED, payload=EVIL),       # four-byte code cut short
        Entry(b"badname/\xfe\x39\xfe\x39.txt", STORED, payload=EVIL),  # beyond U+10FFFF
        stored("badname/after.txt", "after the bad names\n"),
    ]),
    # One name of 129 UTF-16 units in ASCII and one of 129 units made of
    # four-byte characters (69 code points, 249 UTF-8 bytes): the output path
    # limit must count UTF-16 units.
    "long.pak": Archive([
        folder("long"),
        stored("long/" + "b" * 120 + ".txt", "ascii name\n"),
        stored("long/" + "𠀀" * 60 + ".txt", "surrogate pairs\n"),
    ]),
}

# Files shorter than a trailer.
RAW = {
    "short.pak": b"\x00" * 7 + bytes([VERSION]),
    "empty.pak": b"",
}


def all_files():
    files = {name: archive.build() for name, archive in ARCHIVES.items()}
    files.update(RAW)
    return files


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        sys.stderr.write(__doc__)
        return 1
    stale = []
    for name, data in sorted(all_files().items()):
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    for name in stale:
        print("out of date: " + name)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
