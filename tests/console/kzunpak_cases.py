#!/usr/bin/env python3
"""Console tests of kzunpak.

Usage: kzunpak_cases.py --program PATH [--emulator PART ...] [--windows]
                        [-k TEXT] [--keep]

Every case gets a fresh temporary folder, copies archives from tests/data into
it, runs the program there with relative archive names (so the same works under
Wine, which does not translate arguments) and checks stdout, stderr, the exit
status and the complete tree of the folder afterwards: the files written, their
contents, and that nothing appeared anywhere else.

--emulator parts go in front of the command (e.g. the Wine runner and its
prefix). --windows expects the Windows build: "\\r\\n" line ends, the
Windows-only unsafe names, and output in the Wine prefix's ANSI code page,
where a character the code page lacks prints as '?' (whole lines are
compared, in that form; the files on disk are checked in full). A leading
warning about a missing GB18030 code page is allowed there.
-k runs only the cases whose title contains TEXT; --keep leaves the folders.

Ends with "N passed, N failed"; the exit status is 1 when a case failed.
"""

import os
import shutil
import sys

sys.dont_write_bytecode = True  # leave no cache in the source tree
import console_lib as lib  # noqa: E402
from console_lib import (BAD_VERSION, CANT_OPEN, DATA, Expect, add, all_ok,  # noqa: E402
                         fails, gen, walk)

USAGE = lib.usage_pattern("  for unpack: %s -d PAK_FILE_NAME")


def usage():
    return Expect(status=1, usage=True)


# --- cases --------------------------------------------------------------------

class Case:
    """title      what the case shows
    args          program arguments
    expect        Expect for the (last) run
    place         (file in tests/data, destination path) pairs
    setup         callable(root) -> {path: bytes or None} it created
    between       callable(root) -> {path: ...}; when given the program runs
                  twice, this in between, and both runs must meet `expect`
    argv0         program name to invoke with (native only)
    only          "native" or "windows" to limit the case to one build
    """

    def __init__(self, title, args, expect, place=(), setup=None, between=None, argv0=None,
                 only=None):
        self.title = title
        self.args = args
        self.expect = expect
        self.place = list(place)
        self.setup = setup
        self.between = between
        self.argv0 = argv0
        self.only = only


def box(pak, dest=None):
    return [(pak, dest or "box/" + pak)]


def folder_in_the_way(root):
    os.makedirs(os.path.join(root, "box", "good", "stored.txt"))
    return {"box/good/stored.txt": None}


def spoil_outputs(root):
    """Leaves a longer, a shorter and an unrelated file for the second run."""
    good = os.path.join(root, "box", "good")
    os.makedirs(os.path.join(good, "sub"), exist_ok=True)
    with open(os.path.join(good, "stored.txt"), "wb") as f:
        f.write(b"left over from before, much longer than the stored file" * 4)
    with open(os.path.join(good, "sub", "xor.bin"), "wb") as f:
        f.write(b"short")
    with open(os.path.join(good, "keep.txt"), "wb") as f:
        f.write(b"not in the archive\n")
    return {"box/good/keep.txt": b"not in the archive\n"}


GOOD_WORDS = all_ok("good.pak")
# Windows takes no control characters in file names.
CONTROL_NAMES_WINDOWS = "ok cantwrite cantwrite cantwrite ok"
# stored.txt is the fourth record of good.pak.
GOOD_BLOCKED = "ok ok ok cantwrite ok ok ok ok ok"
LONG_PREFIX_FITS = "box/" + "p" * 125 + "/"   # 130 + 129 = 259 units
LONG_PREFIX_OVER = "box/" + "p" * 126 + "/"   # 131 + 129 = 260 units


def cases():
    good = box("good.pak")
    return [
        # Usage: status 1, nothing read or written.
        Case("usage: no arguments", [], usage(), good),
        Case("usage: lone -d", ["-d"], usage(), good),
        Case("usage: -D is not -d", ["-D", "box/good.pak"], usage(), good),
        Case("usage: unknown option -x", ["-x", "box/good.pak"], usage(), good),
        Case("usage: a pair after a valid pair", ["-d", "box/good.pak", "-x", "1"], usage(), good),
        Case("usage: a word after a valid pair", ["-d", "box/good.pak", "extra"], usage(), good),
        Case("usage: a lone -d after a valid pair", ["-d", "box/good.pak", "-d"], usage(), good),
        Case("usage: program name shown as invoked", [], usage(), good,
             argv0="bin/kz unpack-name", only="native"),

        # Which archive, and where its entries go.
        Case("last -d wins: missing, then good", ["-d", "box/missing.pak", "-d", "box/good.pak"],
             walk("box/", "good.pak", GOOD_WORDS), good),
        Case("last -d wins: good, then missing", ["-d", "box/good.pak", "-d", "box/missing.pak"],
             fails(CANT_OPEN), good),
        Case("missing archive", ["-d", "missing.pak"], fails(CANT_OPEN)),
        Case("version byte 17", ["-d", "box/version17.pak"], fails(BAD_VERSION),
             box("version17.pak")),
        Case("8-byte file ending in 18", ["-d", "box/short.pak"], fails(BAD_VERSION),
             box("short.pak")),
        Case("empty file", ["-d", "box/empty.pak"], fails(BAD_VERSION), box("empty.pak")),
        Case("archive name without a folder", ["-d", "good.pak"],
             walk("", "good.pak", GOOD_WORDS), [("good.pak", "good.pak")]),
        Case("prefix ends at a backslash after the last slash", ["-d", "box/inner\\good.pak"],
             walk("box/inner\\", "good.pak", GOOD_WORDS), [("good.pak", "box/inner\\good.pak")]),
        Case("prefix ends at a slash after the last backslash", ["-d", "box\\inner/good.pak"],
             walk("box\\inner/", "good.pak", GOOD_WORDS), [("good.pak", "box\\inner/good.pak")]),

        # Well-formed archives.
        Case("good archive: all methods, folders, GB18030 names", ["-d", "box/good.pak"],
             walk("box/", "good.pak", GOOD_WORDS), good),
        Case("extracting twice replaces the files", ["-d", "box/good.pak"],
             walk("box/", "good.pak", GOOD_WORDS), good, between=spoil_outputs),
        Case("a folder where a file goes: can't write, the rest goes on", ["-d", "box/good.pak"],
             walk("box/", "good.pak", GOOD_BLOCKED), good, setup=folder_in_the_way),
        Case("masked trailer", ["-d", "box/masked.pak"],
             walk("box/", "masked.pak", all_ok("masked.pak")), box("masked.pak")),
        Case("entry count 0", ["-d", "box/count0.pak"], walk("box/", "count0.pak", ""),
             box("count0.pak")),
        # On Windows the limit of the system applies to the absolute path, longer here.
        Case("output path of 259 UTF-16 units", ["-d", LONG_PREFIX_FITS + "long.pak"],
             walk(LONG_PREFIX_FITS, "long.pak", "ok ok ok"),
             [("long.pak", LONG_PREFIX_FITS + "long.pak")], only="native"),
        Case("output path of 260 UTF-16 units", ["-d", LONG_PREFIX_OVER + "long.pak"],
             walk(LONG_PREFIX_OVER, "long.pak", "ok toolong toolong"),
             [("long.pak", LONG_PREFIX_OVER + "long.pak")]),

        # Refused entries; the walk goes on after each.
        Case("stored sizes differ", ["-d", "box/sizes_differ.pak"],
             walk("box/", "sizes_differ.pak", "ok sizes sizes ok"), box("sizes_differ.pak")),
        Case("methods 7 and 255", ["-d", "box/method7.pak"],
             walk("box/", "method7.pak", "ok method ok method ok"), box("method7.pak")),
        Case("traversal, absolute, drive and UNC names", ["-d", "box/traversal.pak"],
             walk("box/", "traversal.pak",
                  "ok unsafe ok unsafe unsafe ok unsafe unsafe unsafe unsafe ok"
                  " unsafe unsafe unsafe unsafe unsafe ok"), box("traversal.pak")),
        Case("Windows device, trailing dot/space and colon names", ["-d", "box/win_names.pak"],
             walk("box/", "win_names.pak",
                  "ok unsafe ok unsafe unsafe unsafe unsafe unsafe unsafe ok ok"
                  " unsafe unsafe unsafe unsafe unsafe ok unsafe unsafe unsafe unsafe unsafe ok"),
             box("win_names.pak"), only="windows"),
        Case("Windows-only unsafe names are ordinary files here", ["-d", "box/win_names.pak"],
             walk("box/", "win_names.pak", all_ok("win_names.pak")), box("win_names.pak"),
             only="native"),
        Case("control characters in names print escaped, files keep the names",
             ["-d", "box/control_names.pak"],
             walk("box/", "control_names.pak", all_ok("control_names.pak")),
             box("control_names.pak"), only="native"),
        Case("control characters in names print escaped (Windows refuses them in files)",
             ["-d", "box/control_names.pak"],
             walk("box/", "control_names.pak", CONTROL_NAMES_WINDOWS),
             box("control_names.pak"), only="windows"),
        Case("bad names", ["-d", "box/bad_name.pak"],
             walk("box/", "bad_name.pak", "ok badname ok badname badname ok"),
             box("bad_name.pak")),
        Case("data past the end of the file", ["-d", "box/past_end.pak"],
             walk("box/", "past_end.pak", "ok ok damaged damaged damaged ok"),
             box("past_end.pak")),
        Case("unpacked size over 8 bytes per stored byte", ["-d", "box/huge_size.pak"],
             walk("box/", "huge_size.pak", "ok damaged damaged ok"), box("huge_size.pak")),
        Case("streams shorter than their unpacked size", ["-d", "box/short_stream.pak"],
             walk("box/", "short_stream.pak", "ok damaged damaged damaged ok"),
             box("short_stream.pak")),

        # Damaged directories end the walk.
        Case("directory cut inside a name", ["-d", "box/truncated_dir.pak"],
             walk("box/", "truncated_dir.pak", "ok ok cut"), box("truncated_dir.pak")),
        Case("entry count 0xFFFFFFF0", ["-d", "box/huge_count.pak"],
             walk("box/", "huge_count.pak", "ok ok cut"), box("huge_count.pak")),
        Case("last name without its zero byte", ["-d", "box/no_terminator.pak"],
             walk("box/", "no_terminator.pak", "ok ok cut"), box("no_terminator.pak")),
    ]


# --- running ------------------------------------------------------------------

def check(root, case, expected_tree):
    result = lib.run(root, case.args, argv0=case.argv0)
    problems = lib.result_problems(case.expect, result, USAGE, case.argv0)
    problems += lib.tree_problems(expected_tree, lib.snapshot(root))
    return problems


def run_case(case):
    with lib.case_folder("kzunpak-") as root:
        expected_tree = {}
        for src, dest in case.place:
            target = lib.local(root, dest)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(DATA, src), target)
            with open(target, "rb") as f:
                add(expected_tree, dest, f.read())
        if case.setup:
            for path, value in case.setup(root).items():
                add(expected_tree, path, value)
        expected_tree.update(case.expect.tree)
        problems = []
        if case.between:
            problems = ["first run: " + p for p in check(root, case, expected_tree)]
            for path, value in case.between(root).items():
                add(expected_tree, path, value)
        problems += check(root, case, expected_tree)
        return problems


def data_problems():
    """The checked-in archives must be what make_archives.py writes."""
    problems = []
    for name, data in sorted(gen.all_files().items()):
        try:
            with open(os.path.join(DATA, name), "rb") as f:
                if f.read() != data:
                    problems.append("tests/data/%s differs from make_archives.py" % name)
        except OSError as e:
            problems.append("tests/data/%s: %s" % (name, e))
    return problems


def main():
    lib.parse_options("Console tests of kzunpak.")
    table = [("checked-in archives match make_archives.py", data_problems)]
    skipped = 0
    for case in cases():
        if case.only and case.only != lib.platform():
            skipped += 1
            continue
        table.append((case.title, lambda case=case: run_case(case)))
    return lib.run_tests(table, skipped)


if __name__ == "__main__":
    sys.exit(main())
