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
Windows-only unsafe names, and console lines with non-ASCII names compared
only up to their first non-ASCII character (the console code page under Wine is
not UTF-8; the files on disk are still checked in full). A leading warning
about a missing GB18030 code page is allowed there.
-k runs only the cases whose title contains TEXT; --keep leaves the folders.

Ends with "N passed, N failed"; the exit status is 1 when a case failed.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "data"))
sys.path.insert(0, DATA)
sys.dont_write_bytecode = True  # leave no cache in the source tree
import make_archives as gen  # noqa: E402  (the contents the archives hold)

DONE = "Unpack completed.\n"
CANT_OPEN = "Can't open pak file!\n"
BAD_VERSION = "Pak file version incorrect!\n"
# Printed first by the Windows build on a system without the GB18030 code page
# (Wine has none); the names still convert through the program's own codec.
NO_GB18030 = "!!! WARNING !!! Codepage GB18030 is missing from your system !!!\n"
USAGE = re.compile(r"KZPAK version 1\.10\.0\.113\n"
                   r"[^\n]+\n"          # the authors' notice, not compared
                   r"\n"
                   r"Usage:\n"
                   r"  for unpack: (.*) -d PAK_FILE_NAME\n\Z")

opts = None  # command line, set in main()


# --- paths and trees ----------------------------------------------------------

def host_parts(path):
    """Components of a relative path as the program's system reads it: Windows
    takes '\\' as a separator too, POSIX keeps it inside a name."""
    if opts.windows:
        path = path.replace("\\", "/")
    return [p for p in path.split("/") if p]


def add(tree, path, value):
    """Puts a file (bytes) or folder (None) and all its parent folders into tree."""
    parts = host_parts(path)
    for i in range(1, len(parts)):
        tree.setdefault("/".join(parts[:i]), None)
    tree["/".join(parts)] = value


def local(root, path):
    return os.path.join(root, *host_parts(path))


def snapshot(root):
    """Relative path -> bytes for files, None for folders, 'symlink' for links."""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for name in dirnames + filenames:
            key = name if rel == "." else rel.replace(os.sep, "/") + "/" + name
            full = os.path.join(dirpath, name)
            if os.path.islink(full):
                tree[key] = "symlink"
            elif os.path.isdir(full):
                tree[key] = None
            else:
                with open(full, "rb") as f:
                    tree[key] = f.read()
    return tree


def tree_problems(expected, actual):
    problems = []
    for path in sorted(set(expected) | set(actual)):
        if path not in actual:
            problems.append("missing: " + path)
        elif path not in expected:
            problems.append("unexpected: %s (%s)" % (path, describe(actual[path])))
        elif expected[path] != actual[path]:
            problems.append("differs: %s: expected %s, got %s"
                            % (path, describe(expected[path]), describe(actual[path])))
    return problems


def describe(value):
    if value is None:
        return "folder"
    if value == "symlink":
        return "symlink"
    return "file %r" % (value[:40] + (b"..." if len(value) > 40 else b""))


# --- expectations -------------------------------------------------------------

class Expect:
    def __init__(self, stdout="", stderr="", status=0, tree=None, usage=False):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status
        self.tree = tree if tree is not None else {}
        self.usage = usage


def walk(prefix, pak, outcomes):
    """What unpacking gen.ARCHIVES[pak] at prefix prints and writes.

    outcomes: one word per entry walked, in record order:
      ok        extracted
      unsafe    refused for its name
      sizes     stored entry whose sizes differ
      method    unsupported method
      damaged   data range or stream refused
      badname   name not GB18030 (no progress line)
      toolong   output path over 259 UTF-16 units
      cantwrite output file cannot be created
      cut       the record runs out of the directory: the walk ends
    """
    archive = gen.ARCHIVES[pak]
    words = outcomes.split()
    assert len(words) == len(archive.entries) or words[-1] == "cut", pak
    n = archive.count
    out, err, tree = [], [], {}
    for i, word in enumerate(words, 1):
        if word == "cut":
            err.append("Error: pak directory is damaged at entry %d/%d!\n" % (i, n))
            break
        if word == "badname":
            err.append("Error: name of entry %d/%d cannot be converted!\n" % (i, n))
            continue
        entry = archive.entries[i - 1]
        name = entry.name
        path = prefix + name
        out.append("Unpacking file %d/%d: %s\n" % (i, n, name))
        if word == "ok":
            assert entry.content is not None or entry.method == gen.DIRECTORY, name
            add(tree, path, entry.content)
            continue
        err.append({
            "unsafe": "Error: file %s has an unsafe name, skipped!\n" % name,
            "sizes": "Error: file %s size not match!\n" % name,
            "method": "Error: compression method %d not supported!\n" % entry.method,
            "damaged": "Error: file %s is damaged!\n" % name,
            "toolong": "Error: output path too long: %s\n" % path,
            "cantwrite": "Error: can't write file %s!\n" % path,
        }[word])
    out.append(DONE)
    return Expect("".join(out), "".join(err), 2 if err else 0, tree)


def fails(message):
    return Expect(DONE, message, 2)


def usage():
    return Expect(status=1, usage=True)


def all_ok(pak):
    return " ".join(["ok"] * len(gen.ARCHIVES[pak].entries))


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
                  " unsafe unsafe unsafe unsafe unsafe ok"), box("win_names.pak"),
             only="windows"),
        Case("Windows-only unsafe names are ordinary files here", ["-d", "box/win_names.pak"],
             walk("box/", "win_names.pak", all_ok("win_names.pak")), box("win_names.pak"),
             only="native"),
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

def run_program(root, case):
    if opts.emulator:
        command, executable = opts.emulator + [opts.program] + case.args, None
    else:
        command, executable = [case.argv0 or opts.program] + case.args, opts.program
    done = subprocess.run(command, executable=executable, cwd=root, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=opts.timeout)
    # Under Wine the console code page is not UTF-8; latin-1 keeps every byte.
    encoding = "latin-1" if opts.windows else "utf-8"
    stdout = done.stdout.decode(encoding, "replace")
    stderr = done.stderr.decode(encoding, "replace")
    if opts.windows:
        stdout = stdout.replace("\r\n", "\n")
        stderr = stderr.replace("\r\n", "\n")
        if stdout.startswith(NO_GB18030):
            stdout = stdout[len(NO_GB18030):]
    return stdout, stderr, done.returncode


def text_problems(label, expected, actual):
    if expected == actual:
        return []
    if opts.windows:
        exp_lines, act_lines = expected.split("\n"), actual.split("\n")
        if len(exp_lines) == len(act_lines) and all(
                line_matches(e, a) for e, a in zip(exp_lines, act_lines)):
            return []
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected " + label, "actual " + label)
    return ["%s differs:\n%s" % (label, "".join("      " + line for line in diff).rstrip())]


def line_matches(expected, actual):
    """Windows console: a line with a non-ASCII name is compared up to it."""
    for i, ch in enumerate(expected):
        if ord(ch) > 127:
            return actual.startswith(expected[:i])
    return expected == actual


def usage_problems(stdout, case):
    match = USAGE.match(stdout)
    if not match:
        return ["stdout is not the usage text:\n      " + stdout.replace("\n", "\n      ")]
    shown = match.group(1)
    if opts.windows:
        # Wine hands the program its own spelling of the path.
        if not re.search(r"kzunpak(\.exe)?$", shown, re.IGNORECASE):
            return ["usage shows program name %r" % shown]
    elif shown != (case.argv0 or opts.program):
        return ["usage shows program name %r, invoked as %r" % (shown, case.argv0 or opts.program)]
    return []


def check(root, case, expected_tree):
    stdout, stderr, status = run_program(root, case)
    exp = case.expect
    problems = []
    if exp.usage:
        problems += usage_problems(stdout, case)
    else:
        problems += text_problems("stdout", exp.stdout, stdout)
    problems += text_problems("stderr", exp.stderr, stderr)
    if status != exp.status:
        problems.append("exit status %d, expected %d" % (status, exp.status))
    problems += tree_problems(expected_tree, snapshot(root))
    return problems


def run_case(case):
    root = tempfile.mkdtemp(prefix="kzunpak-")
    try:
        expected_tree = {}
        for src, dest in case.place:
            target = local(root, dest)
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
    except subprocess.TimeoutExpired:
        return ["timed out after %d s" % opts.timeout]
    finally:
        if opts.keep:
            print("    kept " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)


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
    global opts
    parser = argparse.ArgumentParser(description="Console tests of kzunpak.")
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("-k", dest="filter", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--timeout", type=int, default=120)
    opts = parser.parse_args()
    # The program runs in a temporary folder: paths given here become absolute.
    opts.program = os.path.abspath(opts.program)
    opts.emulator = [os.path.abspath(p) if os.sep in p or os.path.exists(p) else p
                     for p in opts.emulator]

    platform = "windows" if opts.windows else "native"
    passed = failed = skipped = 0
    table = [("checked-in archives match make_archives.py", data_problems)]
    for case in cases():
        if case.only and case.only != platform:
            skipped += 1
            continue
        table.append((case.title, lambda case=case: run_case(case)))
    for title, test in table:
        if opts.filter not in title:
            continue
        try:
            problems = test()
        except Exception as e:  # a broken case must not hide the others
            problems = ["harness error: %r" % e]
        if problems:
            failed += 1
            print("FAIL " + title)
            for p in problems:
                print("    " + p)
        else:
            passed += 1
            print("ok   " + title)
        sys.stdout.flush()
    if skipped:
        print("%d cases are for the other build" % skipped)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
