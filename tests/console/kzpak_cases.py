#!/usr/bin/env python3
"""Console tests of kzpak.

Usage: kzpak_cases.py --program PATH [--unpacker KZUNPAK] [--emulator PART ...]
                      [--windows] [-k TEXT] [--keep]

Every case gets a fresh temporary folder, builds the folders and files it needs
there, runs kzpak in it with relative names (Wine does not translate arguments)
and checks stdout, stderr, the exit status and the complete tree afterwards.

Archives of small trees are compared byte for byte with archives built here
from the layout rules; archives of generated trees are read back here and
judged by those rules (record order, offsets, methods, stored fallback, and
every stream decoded). With --unpacker the generated trees also make the round
trip through kzunpak, and every archive of tests/data is unpacked by both
"kzpak -d" and kzunpak, which must print, return and write the same.

The overwrite question needs a terminal: natively such cases run kzpak as the
leader of a session whose controlling terminal is a pseudo-terminal and answer
it there; all other runs have no terminal at all (and, under Wine, no desktop).

--emulator, --windows, -k and --keep as in kzunpak_cases.py. Ends with
"N passed, N failed"; the exit status is 1 when a case failed.
"""

import errno
import os
import pty
import random
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # leave no cache in the source tree
import console_lib as lib  # noqa: E402
from console_lib import (CANT_OPEN, DATA, Expect, FileCheck, add, all_ok,  # noqa: E402
                         fails, gen, walk)

USAGE = lib.usage_pattern(
    "  for pack: %s -c DIR_NAME [-m algo] [-l level]",
    "  for unpack: %s -d PAK_FILE_NAME",
    "    algo = 1 means LZSS (tamsel official) [default]",
    "    algo = 3 means LZSS+XOR",
    "    level = 0 means fastest but worst compression (tamsel official) [default]",
    "    level = 1 means slower but best compression")

BAD_LEVEL = "ERROR: level must be between 0 and 1\n"
BAD_METHOD = "ERROR: algorithm must be 1 or 3\n"
PACKED = "Pack completed.\n"
QUESTION = "kzpak: 文件已存在,是否覆盖?\nFile already exists, overwrite?"
PROMPT = QUESTION + " [y/N] "             # on the terminal
NO_TERMINAL = QUESTION + "\nNo terminal to ask: answered No.\n"
NO_DESKTOP = QUESTION + "\nThe question cannot be shown: answered No.\n"


# --- archives built from the layout rules -------------------------------------

COPYRIGHT_BLOCK = b"OW531" + b"q\0" + bytes([len(b"OW531") + 1])
VERSION = 18
STORED, LZSS, DIRECTORY, LZSS_XOR = gen.STORED, gen.LZSS, gen.DIRECTORY, gen.LZSS_XOR


def pak(records):
    """Archive bytes: records are (name, method, stream, unpacked size) in
    order, stream None for a folder."""
    data, directory = bytearray(), bytearray()
    for name, method, stream, unpacked in records:
        raw = name.encode("gb18030")
        stream = stream or b""
        directory += struct.pack("<BBIII", len(raw), method, len(data), len(stream), unpacked)
        directory += raw + b"\0"
        data += stream
    trailer = struct.pack("<IIB", len(data) + len(COPYRIGHT_BLOCK), len(records), VERSION)
    return bytes(data + COPYRIGHT_BLOCK + directory + trailer)


def masked(stream):
    """The method 3 form of a method 1 stream: the same tokens, flag and
    literal bytes XOR the byte mask, each match word XOR the word mask chosen
    by its group's flag byte and its place in the group."""
    out, pos = bytearray(), 0
    while pos < len(stream):
        flags = stream[pos]
        out.append(flags ^ gen.BYTE_MASK)
        pos += 1
        for k in range(8):
            if pos >= len(stream):
                break
            if flags >> k & 1:
                word = struct.unpack_from("<H", stream, pos)[0]
                out += struct.pack("<H", word ^ gen.WORD_MASK[(flags >> (k + 3)) & 7])
                pos += 2
            else:
                out.append(stream[pos] ^ gen.BYTE_MASK)
                pos += 1
    return bytes(out)


# 100 zero bytes at either level: two literals, matches (2, 2), (4, 4), (8, 8),
# (16, 16), then four of length 17 at distance 17.
ZEROS = bytes(100)
ZEROS_STREAM = bytes.fromhex("fc000002000420086010e011f011f00311f011f0")


def zeros_stream(method):
    return ZEROS_STREAM if method == LZSS else masked(ZEROS_STREAM)


def small_pak(root, method):
    """The archive of ROOT holding a.bin (100 zero bytes) and an empty sub."""
    return pak([(root, DIRECTORY, None, 0),
                (root + "/a.bin", method, zeros_stream(method), 100),
                (root + "/sub", DIRECTORY, None, 0)])


# Packing music (a.bin of 100 zero bytes, an empty folder sub) with method 1.
MUSIC_PAK = bytes.fromhex(
    "fc000002000420086010e011f011f00311f011f0"           # a.bin's stream
    "4f57353331710006"                                   # "OW531", "q", 0, 6
    "0502" "00000000" "00000000" "00000000" "6d7573696300"                 # music
    "0b01" "00000000" "14000000" "64000000" "6d757369632f612e62696e00"     # music/a.bin
    "0902" "14000000" "00000000" "00000000" "6d757369632f73756200"         # music/sub
    "1c000000" "03000000" "12")                          # directory at 28, 3 entries
assert len(MUSIC_PAK) == 107 and small_pak("music", LZSS) == MUSIC_PAK


def utf16_order(name):
    """Sort key of the archive's order: UTF-16 code units as unsigned numbers."""
    return name.encode("utf-16-be")


def pack_stdout(entries, failed=()):
    """What packing prints for entries (name -> bytes, None for a folder); the
    names in `failed` cannot be opened and give up their number."""
    lines = ["File Count=%d\n" % len(entries)]
    number = 0
    for name in sorted(entries, key=utf16_order):
        number += 1
        lines.append("Packing %s %d: %s\n" % ("dir" if entries[name] is None else "file",
                                               number, name))
        if name in failed:
            lines.append("Error opening file: %s\n" % name)
            number -= 1
    return "".join(lines) + PACKED


def unpack_stdout(entries):
    names = sorted(entries, key=utf16_order)
    return "".join("Unpacking file %d/%d: %s\n" % (i, len(names), name)
                   for i, name in enumerate(names, 1)) + lib.DONE


def archive_rules(entries, method, level):
    """FileCheck judging the archive of entries (name -> bytes, None for a
    folder) packed with method and level by the layout rules."""
    names = sorted(entries, key=utf16_order)

    def check(data):
        if len(data) < 9 or data[-1] != VERSION:
            return ["no trailer ending in version 18"]
        dir_offset, count = struct.unpack_from("<II", data, len(data) - 9)
        end = len(data) - 9
        problems = []
        if count != len(names):
            problems.append("entry count %d, expected %d" % (count, len(names)))
        if data[dir_offset - len(COPYRIGHT_BLOCK):dir_offset] != COPYRIGHT_BLOCK:
            problems.append("no copyright block in front of the directory at %d" % dir_offset)
        pos = dir_offset
        offset = 0  # where the next file's data must start
        for number, name in enumerate(names, 1):
            where = "record %d (%s)" % (number, name)
            if pos + 14 > end:
                return problems + [where + ": the directory ends before it"]
            size, m, off, stored, unpacked = struct.unpack_from("<BBIII", data, pos)
            raw, terminator = data[pos + 14:pos + 14 + size], data[pos + 14 + size:pos + 15 + size]
            pos += 15 + size
            if raw != name.encode("gb18030") or terminator != b"\0":
                return problems + ["%s: name %r" % (where, raw)]
            if off != offset:
                problems.append("%s: data offset %d, expected %d" % (where, off, offset))
            content = entries[name]
            if content is None:
                if (m, stored, unpacked) != (DIRECTORY, 0, 0):
                    problems.append("%s: folder with method %d, sizes %d/%d"
                                    % (where, m, stored, unpacked))
                continue
            problems += ["%s: %s" % (where, p) for p in
                         file_problems(m, data[off:off + stored], stored, unpacked, content,
                                       method, level)]
            offset = off + stored
        if pos != end:
            problems.append("%d bytes between the last record and the trailer" % (end - pos))
        if offset + len(COPYRIGHT_BLOCK) != dir_offset:
            problems.append("the file data ends at %d, the directory starts at %d"
                            % (offset, dir_offset))
        return problems

    return FileCheck("archive of %d entries, method %d, level %d" % (len(names), method, level),
                     check)


def file_problems(m, stream, stored, unpacked, content, method, level):
    if unpacked != len(content):
        return ["unpacked size %d, the file has %d bytes" % (unpacked, len(content))]
    if len(stream) != stored:
        return ["stored size %d runs past the data" % stored]
    if m == STORED and level == 1:
        return [] if stream == content else ["stored bytes differ from the file"]
    if m != method:
        return ["method %d at level %d, expected %d" % (m, level, method)]
    if level == 1 and stored >= unpacked:
        return ["compressed to %d bytes of %d at level 1, where it is stored"
                % (stored, unpacked)]
    try:
        decoded = gen.lzss_decode(stream, masked=m == LZSS_XOR)
    except AssertionError:
        return ["stream refers to bytes before its start"]
    return [] if decoded == content else ["stream decodes to other bytes"]


# --- running with a terminal --------------------------------------------------

def limit_file_size(limit):
    """In a child before exec: a write past the file size limit fails (EFBIG)
    instead of raising SIGXFSZ, which would kill the program; with limit,
    files cannot grow past limit bytes, as on a disk that is full."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    if limit is not None:
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


def run_limited(root, args, limit):
    """lib.run with the files the program writes limited to limit bytes.
    Under Wine the limit is put on the process only once it has become Wine
    itself: the prefix's server, started by the runner script before that,
    must not have it (it saves the registry, and dies of the limit)."""
    command, executable = lib.command_line(lib.opts.program, args)
    if not lib.opts.emulator:
        done = subprocess.run(command, executable=executable, cwd=root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=lib.program_environment(), start_new_session=True,
                              timeout=lib.opts.timeout, preexec_fn=lambda: limit_file_size(limit))
        return lib.finish(done.stdout, done.stderr, done.returncode)
    process = subprocess.Popen(command, cwd=root, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=lib.program_environment(), start_new_session=True,
                               preexec_fn=lambda: limit_file_size(None))
    deadline = time.monotonic() + lib.opts.timeout
    while time.monotonic() < deadline:
        try:
            exe = os.path.basename(os.readlink("/proc/%d/exe" % process.pid))
        except OSError:
            break  # ended already: the output will tell
        if "wine" in exe:
            resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (limit, limit))
            break
        time.sleep(0.001)
    stdout, stderr = process.communicate(timeout=lib.opts.timeout)
    return lib.finish(stdout, stderr, process.returncode)


def run_with_terminal(root, args, answer, watch=None, file_limit=None):
    """Runs --program in root (native only) as the leader of a new session
    whose controlling terminal is a pseudo-terminal, so /dev/tty is the
    pseudo-terminal; stdin is empty, stdout and stderr are pipes. When the
    question appears on the terminal, types answer and Enter. watch(pid), if
    given, is called again and again after that while the program runs.
    Returns the Result and the terminal's transcript."""
    out_r, out_w = os.pipe()
    err_r, err_w = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.chdir(root)
            empty = os.open(os.devnull, os.O_RDONLY)
            os.dup2(empty, 0)
            os.dup2(out_w, 1)
            os.dup2(err_w, 2)
            if file_limit is not None:
                limit_file_size(file_limit)
            os.execv(lib.opts.program, [lib.opts.program] + list(args))
        finally:
            os._exit(127)
    os.close(out_w)
    os.close(err_w)
    captured = {}

    def drain(fd):
        chunks = []
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        os.close(fd)
        captured[fd] = b"".join(chunks)

    readers = [threading.Thread(target=drain, args=(fd,)) for fd in (out_r, err_r)]
    for reader in readers:
        reader.start()
    transcript = b""
    answered = False
    status = None
    deadline = time.monotonic() + lib.opts.timeout
    try:
        while True:
            if select.select([master], [], [], 0.01)[0]:
                try:
                    transcript += os.read(master, 4096)
                except OSError as e:
                    # No side of the terminal open just now: the program has
                    # not opened /dev/tty yet, or has closed it.
                    if e.errno != errno.EIO:
                        raise
                    time.sleep(0.01)
            if not answered and transcript.endswith(b"[y/N] "):
                os.write(master, answer.encode() + b"\n")
                answered = True
            if status is not None:
                break  # the terminal has been read once more after the end
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(wait_status)
            elif answered and watch:
                watch(pid)
            if status is None and time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(lib.opts.program, lib.opts.timeout)
    finally:
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        for reader in readers:
            reader.join()
        os.close(master)
    text = transcript.decode("utf-8", "replace").replace("\r\n", "\n")
    return lib.finish(captured[out_r], captured[err_r], status), text


# --- cases --------------------------------------------------------------------

GONE = object()  # in Expect.tree: a path of the starting files that must be gone


class Link:
    """A symbolic link to target, in the files a case starts with."""

    def __init__(self, target):
        self.target = target


def make_files(root, files):
    """Writes files (path -> bytes, None for a folder, or a Link) below root and
    returns the tree expected of them."""
    tree = {}
    for path, value in files.items():
        full = lib.local(root, path)
        os.makedirs(full if value is None else os.path.dirname(full), exist_ok=True)
        if isinstance(value, Link):
            os.symlink(value.target, full)
            value = "symlink"
        elif value is not None:
            with open(full, "wb") as f:
                f.write(value)
        add(tree, path, value)
    return tree


class Case:
    """title      what the case shows
    args          program arguments
    expect        Expect: output, status and the paths written (on top of files)
    files         what the folder holds first: path -> bytes, None or Link
    terminal      None: no terminal; else run with one and type this when asked
    asks          whether the question must appear on the terminal
    argv0         program name to invoke with (native only)
    only          "native" or "windows" to limit the case to one build
    file_limit    bytes the program's files may grow to (a full disk)
    """

    def __init__(self, title, args, expect, files, terminal=None, asks=True, argv0=None,
                 only=None, file_limit=None):
        self.file_limit = file_limit
        self.title = title
        self.args = args
        self.expect = expect
        self.files = files
        self.terminal = terminal
        self.asks = asks
        self.argv0 = argv0
        self.only = "native" if terminal is not None else only


def usage():
    return Expect(status=1, usage=True)


def refused(message):
    return Expect(message, status=1)


def packed(root, method=LZSS, where=""):
    """Packing the small tree ROOT (see SMALL) at where."""
    entries = {root: None, root + "/a.bin": ZEROS, root + "/sub": None}
    return Expect(pack_stdout(entries), tree={where + root + ".pak": small_pak(root, method)})


def declined():
    return Expect(stderr=NO_DESKTOP if lib.opts.windows else NO_TERMINAL)


def small(root):
    return {root + "/a.bin": ZEROS, root + "/sub": None}


def data_file(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


SMALL = small("d")
OLD = b"an older archive, never read\n"
WITH_OLD = dict(SMALL, **{"d.pak": OLD})
WITH_FOLDER = dict(SMALL, **{"d.pak/keep.txt": b"kept\n"})


def cases():
    with_good = dict(SMALL, **{"d.pak": data_file("good.pak")})
    unpacked_good = walk("", "good.pak", all_ok("good.pak"))
    return [
        # The option walk: strict pairs, values checked as they are read.
        Case("usage: no arguments", [], usage(), SMALL),
        Case("usage: only an -m pair", ["-m", "1"], usage(), SMALL),
        Case("usage: -C is not -c", ["-C", "d"], usage(), SMALL),
        Case("usage: a word after a valid pair", ["-c", "d", "extra"], usage(), SMALL),
        Case("usage: -m standing last without its value", ["-c", "d", "-m"], usage(), SMALL),
        Case("usage: an unknown word before a bad value", ["-x", "1", "-m", "2"], usage(), SMALL),
        Case("usage: program name shown as invoked", [], usage(), SMALL,
             argv0="bin/kz pack-name", only="native"),
        Case("method 2 after -c: refused, nothing packed", ["-c", "d", "-m", "2"],
             refused(BAD_METHOD), SMALL),
        Case("method 2 before a lone -c: the method is refused first", ["-m", "2", "-c"],
             refused(BAD_METHOD), SMALL),
        Case("method without digits reads as 0", ["-c", "d", "-m", "x"], refused(BAD_METHOD),
             SMALL),
        Case("method beyond 32 bits sticks at the limit", ["-c", "d", "-m", "4294967299"],
             refused(BAD_METHOD), SMALL),
        Case("level 5 after -c: refused, nothing packed", ["-c", "d", "-l", "5"],
             refused(BAD_LEVEL), SMALL),
        Case("level -1", ["-l", "-1", "-c", "d"], refused(BAD_LEVEL), SMALL),
        Case("level beyond 32 bits sticks at the limit", ["-c", "d", "-l", "4294967297"],
             refused(BAD_LEVEL), SMALL),
        Case("method 2 is refused with -d too, nothing unpacked", ["-d", "d.pak", "-m", "2"],
             refused(BAD_METHOD), with_good),
        Case("level abc reads as 0: packs", ["-l", "abc", "-c", "d"], packed("d"), SMALL),
        Case("level ' +2' reads as 2: space and sign are taken", ["-c", "d", "-l", " +2"],
             refused(BAD_LEVEL), SMALL),
        Case("method ' 3' reads as 3: packs with method 3", ["-m", " 3", "-c", "d"],
             packed("d", LZSS_XOR), SMALL),
        Case("method 3abc reads as 3: packs with method 3", ["-m", "3abc", "-c", "d"],
             packed("d", LZSS_XOR), SMALL),
        Case("a later -m replaces an earlier one", ["-m", "3", "-c", "d", "-m", "1"],
             packed("d", LZSS), SMALL),
        Case("-c then -d: unpacks, packs nothing", ["-c", "d", "-d", "d.pak"], unpacked_good,
             with_good),
        Case("-d then -c: packs, unpacks nothing", ["-d", "missing.pak", "-c", "d"], packed("d"),
             SMALL),
        Case("-c names: the last one is packed", ["-c", "missing", "-c", "d"], packed("d"), SMALL),
        Case("-m and -l with -d are accepted and ignored", ["-m", "3", "-d", "d.pak", "-l", "1"],
             unpacked_good, with_good),
        Case("-d with a missing archive", ["-d", "missing.pak"], fails(CANT_OPEN), SMALL),

        # What packing prints and writes.
        Case("the 107-byte archive of music, level 0", ["-c", "music", "-l", "0"],
             packed("music"), small("music")),
        Case("the 107-byte archive of music, level 1", ["-c", "music", "-l", "1"],
             packed("music"), small("music")),
        Case("music with method 3, level 1", ["-c", "music", "-m", "3", "-l", "1"],
             packed("music", LZSS_XOR), small("music")),
        Case("a folder inside a folder: names start at the packed folder",
             ["-c", "box/music"], packed("music", where="box/"),
             {"box/music/a.bin": ZEROS, "box/music/sub": None}),
        Case("trailing slash: the archive lands beside the folder", ["-c", "music/"],
             packed("music"), small("music")),
        Case("two trailing slashes", ["-c", "box/music//"], packed("music", where="box/"),
             {"box/music/a.bin": ZEROS, "box/music/sub": None}),
        Case("trailing backslash", ["-c", "music\\"], packed("music"), small("music"),
             only="windows"),
        # Never an archive "..pak" inside the folder or "...pak" beside it.
        Case("a folder named through '.': packed under its own name, beside it",
             ["-c", "music/."], packed("music"), small("music")),
        Case("a folder named through '..': packed under its own name, beside it",
             ["-c", "music/sub/.."], packed("music"), small("music")),
        Case("a folder that does not exist: reported, no archive", ["-c", "nothing"],
             Expect("Pack completed.\n", "Error: can't read directory nothing!\n", 2), {}),
        Case("a folder that does not exist: an old archive is kept", ["-c", "nothing"],
             Expect("Pack completed.\n", "Error: can't read directory nothing!\n", 2),
             {"nothing.pak": OLD}, terminal="y"),

        # The overwrite question.
        Case("existing archive, no terminal: answered No, old archive kept", ["-c", "d"],
             declined(), WITH_OLD),
        Case("a folder named d.pak, no terminal: asked as well", ["-c", "d"], declined(),
             WITH_FOLDER),
        Case("existing archive, answered y: replaced", ["-c", "d"], packed("d"), WITH_OLD,
             terminal="y"),
        Case("existing archive, answered Y: replaced", ["-c", "d", "-m", "3"],
             packed("d", LZSS_XOR), WITH_OLD, terminal="Y"),
        Case("existing archive, answered n: kept, nothing printed", ["-c", "d"], Expect(),
             WITH_OLD, terminal="n"),
        Case("existing archive, Enter alone: No is the default", ["-c", "d"], Expect(),
             WITH_OLD, terminal=""),
        Case("no archive yet: packs without asking", ["-c", "d"], packed("d"), SMALL,
             terminal="y", asks=False),
        Case("a folder named d.pak, answered y: can't replace it, folder kept", ["-c", "d"],
             Expect(packed("d").stdout, "Error: can't replace pak file d.pak!\n", 2),
             WITH_FOLDER, terminal="y"),

        # Failures of a run. The archive is far under the C runtime's buffer
        # on Windows: the full disk shows only when it is flushed or closed.
        Case("a disk that is full: can't write, old archive kept, no temporary left",
             ["-c", "d"], Expect(packed("d").stdout, "Error: can't write pak file d.pak!\n", 2),
             WITH_OLD, terminal="y", file_limit=32),
        Case("a disk that is full, no archive yet: can't write, nothing left", ["-c", "d"],
             Expect(packed("d").stdout, "Error: can't write pak file d.pak!\n", 2), SMALL,
             file_limit=32),
        # Planted at the name the temporary had once: neither followed nor
        # destroyed, since the temporary is new and of a name of its own.
        Case("a link and a file at old temporary names stay untouched", ["-c", "d"],
             packed("d"), dict(SMALL, **{"d.pak.tmp~": Link("target.txt"),
                                         "target.txt": b"not to be overwritten\n"}),
             only="native"),
        Case("a file that can't be opened: left out, its number reused", ["-c", "d"],
             Expect(pack_stdout({"d": None, "d/a.lnk": b"", "d/b.bin": ZEROS},
                                failed={"d/a.lnk"}), status=2,
                    tree={"d.pak": pak([("d", DIRECTORY, None, 0),
                                        ("d/b.bin", LZSS, ZEROS_STREAM, 100)])}),
             {"d/a.lnk": Link("nowhere"), "d/b.bin": ZEROS}, only="native"),
    ]


def run_case(case):
    with lib.case_folder("kzpak-") as root:
        expected_tree = make_files(root, case.files)
        for path, value in case.expect.tree.items():
            if value is GONE:
                del expected_tree[path]
            else:
                expected_tree[path] = value
        problems = []
        if case.terminal is None and case.file_limit is not None:
            result = run_limited(root, case.args, case.file_limit)
        elif case.terminal is None:
            result = lib.run(root, case.args, argv0=case.argv0)
        else:
            result, transcript = run_with_terminal(root, case.args, case.terminal,
                                                   file_limit=case.file_limit)
            asked = PROMPT + case.terminal + "\n" if case.asks else ""
            problems += lib.text_problems("terminal", asked, transcript)
        problems += lib.result_problems(case.expect, result, USAGE, case.argv0)
        problems += lib.tree_problems(expected_tree, lib.snapshot(root))
        return problems


# --- a killed run ---------------------------------------------------------------

def open_temporary(pid, root):
    """Size of a file below root that process pid has open for writing and
    that is not one of the case's files (the temporary archive, which on
    Linux has no name while it is written); None when there is none."""
    fds = "/proc/%d/fd" % pid
    try:
        for fd in os.listdir(fds):
            target = os.readlink(os.path.join(fds, fd))
            if target.startswith(root + "/") and (target.endswith(" (deleted)")
                                                  or target.endswith(".tmp~")):
                return os.stat(os.path.join(fds, fd)).st_size
    except OSError:
        pass  # the process or the descriptor is gone
    return None


def killed_run():
    """SIGKILL while the new archive is being written: the old one stays, and
    nothing else is left behind."""
    rng = random.Random(1)
    to_ab = bytes.maketrans(bytes(range(256)), b"ab" * 128)
    # About 8 MB that compresses slowly at level 1 (over a second even on a
    # fast machine), written file by file: a wide window to kill it in.
    files = {"big/part%d.bin" % i: rng.randbytes(1 << 19).translate(to_ab) for i in range(16)}
    files["big.pak"] = OLD
    with lib.case_folder("kzpak-") as root:
        expected_tree = make_files(root, files)
        killed = []

        def kill_once_writing(pid):
            size = open_temporary(pid, os.path.realpath(root))
            if not killed and size:
                os.kill(pid, signal.SIGKILL)
                killed.append(pid)

        result, transcript = run_with_terminal(root, ["-c", "big", "-l", "1"], "y",
                                               kill_once_writing)
        if not killed:
            return ["the run ended (status %d) before its archive was being written; "
                    "give it more to do" % result.status]
        problems = lib.text_problems("terminal", PROMPT + "y\n", transcript)
        if result.status != -signal.SIGKILL:
            problems.append("exit status %d, expected death by SIGKILL" % result.status)
        return problems + lib.tree_problems(expected_tree, lib.snapshot(root))


# --- generated trees ----------------------------------------------------------

def generated_tree(seed, count):
    """Names below the packed folder -> bytes, None for empty folders: the
    fixed names that matter for order and names, then `count` random files."""
    rng = random.Random(seed)
    tree = {
        "empty.txt": b"",
        "void": None,
        "nest/deeper/void": None,
        "noise.bin": rng.randbytes(3000),  # larger when compressed
        "text.txt": b"A line of text that repeats itself.\n" * 150,
        # '-' and '.' sort before '/': sub-x/ and sub.txt come before sub/b.bin.
        "sub/b.bin": b"b" * 40,
        "sub-x/c.bin": b"c",
        "sub.txt": b"beside sub\n",
        # GB18030 two-byte forms, and four-byte ones of a character beyond
        # U+FFFF and of a Latin letter.
        "中文/歌曲.txt": "中文内容\n".encode("utf-8") * 9,
        "𠀀/ä.txt": b"four-byte forms\n",
        # A surrogate pair (D840 DC89) sorts before U+FF21 by code units,
        # after it by code points.
        "Ａ.txt": b"fullwidth\n",
        "𠂉.txt": b"beyond the BMP\n",
        "B.txt": b"upper case sorts first\n",
        "a.txt": b"lower case sorts after\n",
        ".hidden": b"hidden files are packed too\n",
        "with space.txt": b" ",
    }
    if not lib.opts.windows:
        # Windows names ignore case: these two would be one file there.
        tree["Case.txt"] = b"Upper\n"
        tree["case.txt"] = b"lower\n"
    letters = "abcdefghijklmnopqrstuvwxyz0123456789-_" + "中文歌曲音乐目录" + "𠀀ä"

    def word():
        return "".join(rng.choice(letters) for _ in range(rng.randint(1, 8)))

    folders = ["r"]
    taken = {name.lower() for name in tree}
    while len(folders) < count // 8:
        parent = rng.choice(folders)
        if parent.count("/") < 3:
            folders.append(parent + "/" + word())
    files = 0
    while files < count:
        name = rng.choice(folders) + "/" + word() + rng.choice(["", ".txt", ".bin"])
        if name.lower() in taken or any(f.lower().startswith(name.lower() + "/")
                                        for f in folders):
            continue
        kind = rng.random()
        size = rng.choice([0, rng.randint(1, 200), rng.randint(200, 4000)])
        if kind < 0.4:
            content = " ".join(rng.choice(["pak", "tree", "name", "data", "files"])
                               for _ in range(size // 4)).encode()[:size]
        elif kind < 0.7:
            content = rng.randbytes(size)
        else:
            content = bytes([rng.randrange(256)]) * size
        tree[name] = content
        taken.add(name.lower())
        taken.update(f.lower() for f in folders)
        files += 1
    return tree


def round_trip(method, level, count):
    """Packs a generated tree, judges the archive, unpacks a copy of it in
    another folder with kzunpak and compares the trees."""
    files = {"tree/" + name: value for name, value in generated_tree(7, count).items()}
    with lib.case_folder("kzpak-") as root:
        entries = make_files(root, files)
        entries["tree"] = None
        result = lib.run(root, ["-c", "tree", "-m", str(method), "-l", str(level)])
        problems = lib.result_problems(Expect(pack_stdout(entries)), result)
        expected = dict(entries, **{"tree.pak": archive_rules(entries, method, level)})
        problems += lib.tree_problems(expected, lib.snapshot(root))
        if problems:
            return problems
        with open(os.path.join(root, "tree.pak"), "rb") as f:
            archive = f.read()
        make_files(root, {"out/tree.pak": archive})
        result = lib.run(root, ["-d", "out/tree.pak"], program=lib.opts.unpacker)
        problems += lib.result_problems(Expect(unpack_stdout(entries)), result)
        expected = dict(entries, **{"tree.pak": archive, "out": None, "out/tree.pak": archive})
        expected.update(("out/" + name, value) for name, value in entries.items())
        return problems + lib.tree_problems(expected, lib.snapshot(root))


# --- unpacking as kzunpak does --------------------------------------------------

def same_as_unpacker(pak_name):
    """Unpacks tests/data/pak_name with "kzpak -d" and with kzunpak, each in a
    fresh folder: output, status and the trees written must agree."""
    runs = []
    for program in (lib.opts.program, lib.opts.unpacker):
        with lib.case_folder("kzpak-") as root:
            make_files(root, {"box/" + pak_name: data_file(pak_name)})
            runs.append((lib.run(root, ["-d", "box/" + pak_name], program=program),
                         lib.snapshot(root)))
    (ours, our_tree), (theirs, their_tree) = runs
    problems = lib.text_problems("stdout", theirs.stdout, ours.stdout, exact=True)
    problems += lib.text_problems("stderr", theirs.stderr, ours.stderr, exact=True)
    if ours.status != theirs.status:
        problems.append("exit status %d, kzunpak's %d" % (ours.status, theirs.status))
    return problems + lib.tree_problems(their_tree, our_tree)


def main():
    def add_arguments(parser):
        parser.add_argument("--unpacker", help="kzunpak, for round trips and comparisons")

    opts = lib.parse_options("Console tests of kzpak.", add_arguments)
    if opts.unpacker:
        opts.unpacker = os.path.abspath(opts.unpacker)
    native = lib.platform() == "native"
    table, skipped = [], 0
    for case in cases():
        if case.only and case.only != lib.platform():
            skipped += 1
            continue
        table.append((case.title, lambda case=case: run_case(case)))
    if native:
        table.append(("killed while writing: the old archive stays", killed_run))
    else:
        skipped += 1
    needs_unpacker = []
    count = 300 if native else 100  # Wine starts slowly: a smaller tree there
    for method in (LZSS, LZSS_XOR):
        for level in (0, 1):
            needs_unpacker.append(("round trip of %d files through kzunpak, method %d, level %d"
                                   % (count, method, level),
                                   lambda m=method, l=level: round_trip(m, l, count)))
    for name in sorted(gen.all_files()):
        needs_unpacker.append(("-d unpacks %s as kzunpak does" % name,
                               lambda name=name: same_as_unpacker(name)))
    if opts.unpacker:
        table += needs_unpacker
    else:
        print("%d cases need --unpacker" % len(needs_unpacker))
    return lib.run_tests(table, skipped)


if __name__ == "__main__":
    sys.exit(main())
