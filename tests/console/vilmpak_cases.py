#!/usr/bin/env python3
"""Console tests of vilmpak.

Usage: vilmpak_cases.py --program VILMPAK --kzpak KZPAK --version-text X.Y.Z.W
                        [--emulator PART ...] [--windows] [-k TEXT] [--keep]

Every case gets a fresh temporary folder, runs vilmpak there with relative
names (Wine does not translate arguments) and checks standard output,
standard error, the exit status and, where files are written, the complete
tree of the folder afterwards:

- a table of command lines (help, version, usage errors, each command on
  good and broken input) with their exact output and status;
- list --json of every archive of tests/data parsed back and compared with
  the records the archive was built from;
- extract with and without -C and patterns, onto hostile archives, with -k,
  and onto a folder holding links that point outside it;
- create compared byte for byte with kzpak -c on the same trees;
- test on every archive of tests/data: 0 for good ones, 2 with each bad
  entry named for the others;
- cat of binary entries through a pipe;
- natively, the progress line on a pseudo-terminal, and its absence
  without one or with -q.

--emulator, --windows, -k and --keep as in kzunpak_cases.py. Ends with
"N passed, N failed"; the exit status is 1 when a case failed.
"""

import fcntl
import json
import os
import pty
import random
import struct
import subprocess
import sys
import termios
import threading

sys.dont_write_bytecode = True  # leave no cache in the source tree
import console_lib as lib  # noqa: E402
import kzpak_cases as kz  # noqa: E402  (trees, and how they are laid out)
from console_lib import DATA, Expect, add, gen  # noqa: E402

ME = "vilmpak: "


# --- what vilmpak says about the archives of tests/data ----------------------

# One word per record walked, as in console_lib.walk(): ok, unsafe, sizes,
# method, damaged, badname, and cut for a directory that ends there.
OUTCOMES = {
    "sizes_differ.pak": "ok sizes sizes ok",
    "method7.pak": "ok method ok method ok",
    "traversal.pak": "ok unsafe ok unsafe unsafe ok unsafe unsafe unsafe unsafe ok"
                     " unsafe unsafe unsafe unsafe unsafe ok",
    "truncated_dir.pak": "ok ok cut",
    "huge_count.pak": "ok ok cut",
    "no_terminator.pak": "ok ok cut",
    "huge_size.pak": "ok damaged damaged ok",
    "short_stream.pak": "ok damaged damaged damaged ok",
    "past_end.pak": "ok ok damaged damaged damaged ok",
    "bad_name.pak": "ok badname ok badname badname ok",
}
# Names only Windows refuses, and control characters it takes in no file name.
WINDOWS_OUTCOMES = {
    "win_names.pak": "ok unsafe ok unsafe unsafe unsafe unsafe unsafe unsafe ok ok"
                     " unsafe unsafe unsafe unsafe unsafe ok unsafe unsafe unsafe unsafe unsafe ok",
    "control_names.pak": "ok cantwrite cantwrite cantwrite ok",
}
NOT_ARCHIVES = ("version17.pak", "short.pak", "empty.pak")


def outcomes(pak):
    if pak in WINDOWS_OUTCOMES and lib.opts.windows:
        return WINDOWS_OUTCOMES[pak].split()
    return OUTCOMES.get(pak, lib.all_ok(pak)).split()


def records(pak):
    """(entry, data offset) in record order, as the archive holds them."""
    placed, position = [], 0
    for entry in gen.ARCHIVES[pak].entries:
        placed.append((entry, (position if entry.offset is None else entry.offset) & 0xFFFFFFFF))
        position += len(entry.payload)
    return placed


def damage(pak, entry, offset):
    """Why vilmpak calls an entry damaged, judged from its record."""
    if offset + (entry.stored & 0xFFFFFFFF) > len(gen.all_files()[pak]):
        return "damaged: its data lies outside the file"
    if entry.method in (gen.LZSS, gen.LZSS_XOR) and entry.unpacked > 8 * entry.stored:
        return "damaged: an unpacked size no stream of its stored size can reach"
    return "damaged: its data cannot be read or its stream decodes short"


def not_an_archive(shown):
    return ME + shown + ": not an archive (no trailer, or its version is not 18)\n"


def expected(pak, task, shown, prefix="", verbose=False, chosen=None):
    """Expect of `vilmpak test` (task "test") or `vilmpak extract` (task
    "extract", unpacking at prefix) on tests/data/pak, named `shown` on the
    command line. chosen: the record numbers a pattern picks (default all)."""
    if pak in NOT_ARCHIVES:
        return Expect("", not_an_archive(shown), 2)
    n = gen.ARCHIVES[pak].count
    skipped = ", skipped" if task == "extract" else ""
    out, err, tree = [], [], {}
    failed = read = 0
    cut = None
    for i, (word, (entry, offset)) in enumerate(zip(outcomes(pak), records(pak) + [(None, 0)]), 1):
        if word == "cut":
            cut = i
            break
        read += 1
        if chosen is not None and i not in chosen:
            continue
        name = lib.shown(entry.name)
        if word == "cantwrite" and task == "test":
            word = "ok"  # testing writes nothing
        if word == "ok":
            if task == "extract":
                add(tree, prefix + entry.name, entry.content)
            if verbose:
                out.append(name + ("/" if entry.method == gen.DIRECTORY else "")
                           + (": ok" if task == "test" else "") + "\n")
            continue
        failed += 1
        where = lib.shown(prefix + entry.name) if word == "cantwrite" else ""
        err.append(ME + {
            "badname": "entry %d/%d: name is not valid GB18030%s" % (i, n, skipped),
            "unsafe": "%s: unsafe name (it would lead outside the output folder)%s"
                      % (name, skipped),
            "method": "%s: compression method %d not supported%s" % (name, entry.method, skipped),
            "sizes": "%s: damaged: a stored entry whose stored and unpacked sizes differ" % name,
            "damaged": "%s: %s" % (name, damage(pak, entry, offset)),
            "cantwrite": "%s: cannot write" % where,
        }[word] + "\n")
    if cut:
        err.append(ME + "%s: the directory is damaged at entry %d/%d; the entries after it are "
                   "lost\n" % (shown, cut, n))
    if task == "test":
        if failed:
            err.append(ME + "%s: %d of %d entries cannot be unpacked\n" % (shown, failed, read))
        elif not cut:
            out.append("%s: %d entries, no damage found\n" % (shown, read))
    return Expect("".join(out), "".join(err), 2 if failed or cut else 0, tree)


# --- running ------------------------------------------------------------------

def run_raw(root, args):
    """Runs vilmpak in root; standard output as bytes, untouched."""
    command, executable = lib.command_line(lib.opts.program, args)
    done = subprocess.run(command, executable=executable, cwd=root, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=lib.program_environment(), start_new_session=True,
                          timeout=lib.opts.timeout)
    return done.stdout, lib.decode_output(done.stderr), done.returncode


def run_on_terminal(root, args, columns=60):
    """Runs vilmpak in root (native only) with standard error on a
    pseudo-terminal of `columns` columns and standard output on a pipe.
    Returns the Result and what the terminal received."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    process = subprocess.Popen([lib.opts.program] + list(args), cwd=root,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    chunks = []

    def drain():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the program's side is closed
                break
            if not chunk:
                break
            chunks.append(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        stdout, _ = process.communicate(timeout=lib.opts.timeout)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        reader.join()
        os.close(master)
    # The terminal turns each line feed into CR LF.
    transcript = b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n")
    return lib.finish(stdout, b"", process.returncode), transcript


def place(root, paks, folder="box"):
    """Copies archives of tests/data into root/folder; returns the tree."""
    return kz.make_files(root, {folder + "/" + pak: kz.data_file(pak) for pak in paks})


def judge(root, args, expect, tree, exact=False):
    """Runs vilmpak once; problems with its output, status and the tree."""
    result = lib.run(root, args)
    problems = lib.text_problems("stdout", expect.stdout, result.stdout, exact)
    problems += lib.text_problems("stderr", expect.stderr, result.stderr, exact)
    if result.status != expect.status:
        problems.append("exit status %d, expected %d" % (result.status, expect.status))
    return problems + lib.tree_problems(dict(tree, **expect.tree), lib.snapshot(root))


# --- the table of command lines -----------------------------------------------

class Contains:
    """Expect.stdout of a help text: only these words are looked for."""

    def __init__(self, *words):
        self.words = words


def table():
    """(title, args, archives to place in box/, Expect)."""
    version = "vilmpak " + lib.opts.version_text + "\n"
    help_words = Contains("list", "extract", "create", "test", "cat", "--version", "Exit status")
    usage = "Run with --help for more information.\n"
    good = "box/good.pak"
    return [
        ("--version", ["--version"], [], Expect(version)),
        ("--version after a command's options is still the version", ["--version", "list"],
         [], Expect(version)),
        ("--help names every command", ["--help"], [], Expect(help_words)),
        ("no arguments: the help, status 1", [], [], Expect(help_words, status=1)),
        ("a command's --help", ["extract", "--help"], [],
         Expect(Contains("-C,--directory", "--keep-old-files", "PATTERN", "--quiet"))),
        ("create --help shows the defaults", ["create", "--help"], [],
         Expect(Contains("-m,--method 1|3", "-l,--level 0|1", "(the default)", "--force"))),
        ("an unknown command", ["frob", "x"], [],
         Expect("", ME + "frob: no such command; run vilmpak --help\n", 1)),
        ("an unknown option", ["--frob"], [],
         Expect("", ME + "--frob: no such option; run vilmpak --help\n", 1)),
        ("list without an archive", ["list"], [],
         Expect("", ME + "ARCHIVE is required\n" + usage, 1)),
        ("cat without a name", ["cat", good], ["good.pak"],
         Expect("", ME + "NAME is required\n" + usage, 1)),
        ("create: method 2", ["create", "d.pak", "d", "-m", "2"], [],
         Expect("", ME + "--method: 2 not in {1,3}\n" + usage, 1)),
        ("create: level 5", ["create", "d.pak", "d", "-l", "5"], [],
         Expect("", ME + "--level: 5 not in {0,1}\n" + usage, 1)),
        ("create: method 3abc is no number", ["create", "d.pak", "d", "-m", "3abc"], [],
         Expect("", ME + "--method: 3abc not in {1,3}\n" + usage, 1)),
        ("list: an archive that is missing", ["list", "missing.pak"], [],
         Expect("", ME + "missing.pak: cannot open the archive\n", 2)),
        ("list: version 17", ["list", "box/version17.pak"], ["version17.pak"],
         Expect("", not_an_archive("box/version17.pak"), 2)),
        ("list: the table of good.pak", ["list", good], ["good.pak"], Expect(
            "dir               0           0      -  good\n"
            "dir               0           0      -  good/empty\n"
            "lzss             52         145    36%  good/lzss.txt\n"
            "stored           27          27   100%  good/stored.txt\n"
            "dir               0           0      -  good/sub\n"
            "lzss+xor         73          88    83%  good/sub/xor.bin\n"
            "stored           13          13   100%  good/sub/中文.txt\n"
            "stored            0           0      -  good/zero.txt\n"
            "lzss             40          35   114%  good/𠀀.txt\n"
            "                205         308    67%  9 entries\n")),
        ("list: names that are not GB18030 show their bytes", ["list", "box/bad_name.pak"],
         ["bad_name.pak"], Expect(
             "dir               0           0      -  badname\n"
             "stored            5           5   100%  badname/\\x81 .txt\n"
             "stored           18          18   100%  badname/mid.txt\n"
             "stored            5           5   100%  badname/\\x810\\x81\n"
             "stored            5           5   100%  badname/\\xfe9\\xfe9.txt\n"
             "stored           20          20   100%  badname/after.txt\n"
             "                 53          53   100%  6 entries\n")),
        ("list: a damaged directory lists what comes before it",
         ["list", "box/truncated_dir.pak"], ["truncated_dir.pak"], Expect(
             "dir               0           0      -  cut\n"
             "stored           15          15   100%  cut/a.txt\n"
             "                 15          15   100%  2 entries\n",
             ME + "box/truncated_dir.pak: the directory is damaged at entry 3/4; the entries "
                  "after it are lost\n", 2)),
        ("list: method 255", ["list", "box/method7.pak"], ["method7.pak"], Expect(
            "dir               0           0      -  m7\n"
            "?7                7           7   100%  m7/seven.bin\n"
            "stored           15          15   100%  m7/good.txt\n"
            "?255              4           4   100%  m7/ff.bin\n"
            "stored           17          17   100%  m7/last.txt\n"
            "                 43          43   100%  5 entries\n")),
        ("cat: no such entry", ["cat", good, "good/none.txt"], ["good.pak"],
         Expect("", ME + "good/none.txt: no such entry in box/good.pak\n", 2)),
        ("cat: a folder", ["cat", good, "good/sub"], ["good.pak"],
         Expect("", ME + "good/sub: a folder, not a file\n", 2)),
        ("cat: a stream that decodes short", ["cat", "box/short_stream.pak", "short/lit.bin"],
         ["short_stream.pak"], Expect(
             "", ME + "short/lit.bin: damaged: its data cannot be read or its stream decodes "
                      "short\n", 2)),
        ("cat: an impossible size", ["cat", "box/huge_size.pak", "huge/big.bin"],
         ["huge_size.pak"], Expect(
             "", ME + "huge/big.bin: damaged: an unpacked size no stream of its stored size can "
                      "reach\n", 2)),
        ("extract: a folder -C names that does not exist", ["extract", good, "-C", "none"],
         ["good.pak"], Expect("", ME + "none: no such folder\n", 2)),
        ("test: a missing archive", ["test", "missing.pak"], [],
         Expect("", ME + "missing.pak: cannot open the archive\n", 2)),
    ]


def table_case(args, paks, expect):
    def case():
        with lib.case_folder("vilmpak-") as root:
            tree = place(root, paks)
            if not isinstance(expect.stdout, Contains):
                return judge(root, args, expect, tree)
            result = lib.run(root, args)
            problems = ["stdout lacks %r" % word for word in expect.stdout.words
                        if word not in result.stdout]
            problems += lib.text_problems("stderr", expect.stderr, result.stderr)
            if result.status != expect.status:
                problems.append("exit status %d, expected %d" % (result.status, expect.status))
            return problems
    return case


# --- list --json ----------------------------------------------------------------

def json_matches_records(pak):
    """list --json of tests/data/pak against the records it was built from."""
    with lib.case_folder("vilmpak-") as root:
        place(root, [pak])
        stdout, stderr, status = run_raw(root, ["list", "--json", "box/" + pak])
        if pak in NOT_ARCHIVES:
            problems = [] if stdout == b"" else ["stdout %r" % stdout[:80]]
            problems += lib.text_problems("stderr", not_an_archive("box/" + pak), stderr)
            return problems + ([] if status == 2 else ["exit status %d, expected 2" % status])
        try:
            listed = json.loads(stdout.decode("utf-8"))
        except ValueError as e:
            return ["stdout is not UTF-8 JSON (%s): %r" % (e, stdout[:200])]
        words = outcomes(pak)
        kept = words.index("cut") if "cut" in words else len(words)
        wanted = []
        for i, (entry, offset) in enumerate(records(pak)[:kept], 1):
            raw = entry.name_bytes()
            try:
                name = raw.decode("gb18030")
            except UnicodeDecodeError:
                name = None
            wanted.append({"index": i, "name": name, "method": entry.method,
                           "methodName": {0: "stored", 1: "lzss", 2: "dir",
                                          3: "lzss+xor"}.get(entry.method, "?%d" % entry.method),
                           "offset": offset, "storedSize": entry.stored & 0xFFFFFFFF,
                           "unpackedSize": entry.unpacked & 0xFFFFFFFF})
        problems = []
        for i in range(max(len(listed), len(wanted))):
            have = listed[i] if i < len(listed) else None
            want = wanted[i] if i < len(wanted) else None
            if have != want:
                problems.append("record %d: %r, expected %r" % (i + 1, have, want))
        expect_status = 2 if kept < len(words) else 0
        if status != expect_status:
            problems.append("exit status %d, expected %d" % (status, expect_status))
        return problems


# --- extract ------------------------------------------------------------------

def extract_case(pak, args, prefix, chosen=None, verbose=False, stderr_tail=""):
    """extract on tests/data/pak placed in box/, with args after the archive;
    entries land at prefix. chosen: the records that patterns pick."""
    def case():
        with lib.case_folder("vilmpak-") as root:
            tree = place(root, [pak])
            if prefix.startswith("out"):
                tree.update(kz.make_files(root, {"out": None}))
            expect = expected(pak, "extract", "box/" + pak, prefix, verbose, chosen)
            expect.stderr += stderr_tail
            if stderr_tail:
                expect.status = 2
            return judge(root, ["extract", "box/" + pak] + args, expect, tree)
    return case


# Records of good.pak: 1 good, 2 good/empty, 3 good/lzss.txt, 4 good/stored.txt,
# 5 good/sub, 6 good/sub/xor.bin, 7 good/sub/中文.txt, 8 good/zero.txt, 9 good/𠀀.txt.
PATTERN_CASES = [
    ("a folder takes what lies in it, and the folders above", ["good/sub"], {1, 5, 6, 7}),
    ("a trailing separator, a backslash", ["good\\sub\\"], {1, 5, 6, 7}),
    ("'*' stays inside one component", ["*/*.txt"], {1, 3, 4, 8, 9}),
    ("'?' and sets, capitals", ["GOOD/??????.[ST]XT"], {1, 4}),
    ("two patterns", ["good/zero.txt", "good/sub/x*"], {1, 5, 6, 8}),
    ("a non-ASCII name", ["good/sub/中文.txt"], {1, 5, 7}),
]


def keep_case(keep):
    """extract twice; before the second run two files are changed. With -k
    every file is kept and named, without it each is replaced."""
    def case():
        with lib.case_folder("vilmpak-") as root:
            tree = place(root, ["good.pak"])
            args = ["extract", "box/good.pak", "-C", "out"] + (["-k"] if keep else [])
            kz.make_files(root, {"out": None})
            first = judge(root, args[:4], expected("good.pak", "extract", "box/good.pak", "out/"),
                          dict(tree, out=None))
            changed = {"out/good/stored.txt": b"mine\n", "out/good/sub/xor.bin": b"also mine\n"}
            kz.make_files(root, changed)
            expect = expected("good.pak", "extract", "box/good.pak", "out/")
            if keep:
                expect.tree.update(changed)
                # Every file is there from the first run, so each is kept.
                expect.stderr = "".join(ME + "out/%s: exists, kept\n" % e.name
                                        for e in gen.ARCHIVES["good.pak"].entries
                                        if e.method != gen.DIRECTORY)
            return ["first run: " + p for p in first] + judge(root, args, expect,
                                                               dict(tree, out=None))
    return case


def links_outside():
    """Links inside the output folder that lead outside it, one to a folder
    and one to a file: nothing may be written through either."""
    with lib.case_folder("vilmpak-") as root:
        tree = place(root, ["good.pak"])
        tree.update(kz.make_files(root, {
            "elsewhere": None,
            "target.txt": b"must stay\n",
            "out1/good": kz.Link("../elsewhere"),
            "out2/good/stored.txt": kz.Link("../../target.txt"),
        }))
        problems = []
        for out, entry in (("out1", "good/lzss.txt"), ("out2", "good/stored.txt")):
            result = lib.run(root, ["extract", "box/good.pak", "-C", out])
            if result.status != 2:
                problems.append("-C %s: exit status %d, expected 2" % (out, result.status))
            if entry not in result.stderr:
                problems.append("-C %s: %s is not named: %r" % (out, entry, result.stderr))
        actual = lib.snapshot(root)
        for path in ("elsewhere", "target.txt", "out1/good", "out2/good/stored.txt"):
            if actual.get(path) != tree[path]:
                problems.append("%s: %s, expected %s" % (path, lib.describe(actual.get(path)),
                                                         lib.describe(tree[path])))
        problems += ["written through the link: " + path for path in actual
                     if path.startswith("elsewhere/")]
        return problems


# --- create -------------------------------------------------------------------

def same_as_kzpak(files, root_name, method, level, typed=None):
    """create and kzpak -c on copies of the same tree: the same bytes."""
    typed = typed or root_name
    archives = []
    for program, args in ((lib.opts.kzpak, ["-c", typed, "-m", str(method), "-l", str(level)]),
                          (lib.opts.program, ["create", "made.pak", typed, "-m", str(method),
                                              "-l", str(level)])):
        with lib.case_folder("vilmpak-") as root:
            kz.make_files(root, files)
            result = lib.run(root, args, program=program)
            if result.status != 0:
                return ["%s exit status %d: %s" % (os.path.basename(program), result.status,
                                                   result.stderr)]
            name = root_name + ".pak" if program == lib.opts.kzpak else "made.pak"
            with open(os.path.join(root, name), "rb") as f:
                archives.append(f.read())
            if program == lib.opts.program and (result.stdout or result.stderr):
                return ["create printed %r %r" % (result.stdout, result.stderr)]
    if archives[0] != archives[1]:
        return ["create wrote %d bytes, kzpak -c %d, not the same"
                % (len(archives[1]), len(archives[0]))]
    return []


def generated(count):
    return {"tree/" + name: value for name, value in kz.generated_tree(11, count).items()}


OLD = b"an older archive\n"


def create_case(args, files, expect):
    def case():
        with lib.case_folder("vilmpak-") as root:
            return judge(root, args, expect, kz.make_files(root, files))
    return case


# --- test and cat ---------------------------------------------------------------

def test_case(pak, verbose):
    def case():
        with lib.case_folder("vilmpak-") as root:
            tree = place(root, [pak])
            args = ["test", "box/" + pak] + (["-v"] if verbose else [])
            return judge(root, args, expected(pak, "test", "box/" + pak, verbose=verbose), tree)
    return case


# Every byte value, and the runs a text mode would change: CR LF, a lone LF,
# and Ctrl-Z, which ends a text stream on Windows.
BINARY = bytes(range(256)) * 3 + b"\r\n\n\x1a\x00end"


def cat_binary():
    """A binary file packed by create, then cat through a pipe."""
    problems = []
    with lib.case_folder("vilmpak-") as root:
        kz.make_files(root, {"bin/all.bin": BINARY, "bin/z/zeros.bin": bytes(5000)})
        for level in ("0", "1"):
            result = lib.run(root, ["create", "-f", "-l", level, "bin.pak", "bin"])
            if result.status != 0:
                return ["create: %d %r" % (result.status, result.stderr)]
            for name, data in (("bin/all.bin", BINARY), ("BIN/Z/ZEROS.BIN", bytes(5000))):
                stdout, stderr, status = run_raw(root, ["cat", "bin.pak", name])
                if (stdout, stderr, status) != (data, "", 0):
                    problems.append("level %s, %s: status %d, %d bytes%s, stderr %r"
                                    % (level, name, status, len(stdout),
                                       "" if stdout == data else " that differ", stderr))
    return problems


def cat_entries():
    """Entries of good.pak through a pipe, named in capitals and with '\\'."""
    problems = []
    contents = gen.ARCHIVES["good.pak"].contents()
    with lib.case_folder("vilmpak-") as root:
        place(root, ["good.pak"])
        for typed, name in (("good\\sub\\xor.bin", "good/sub/xor.bin"),
                            ("GOOD/STORED.TXT", "good/stored.txt"),
                            ("good/zero.txt", "good/zero.txt")):
            stdout, stderr, status = run_raw(root, ["cat", "box/good.pak", typed])
            if (stdout, stderr, status) != (contents[name], "", 0):
                problems.append("%s: status %d, stderr %r, %d bytes%s"
                                % (typed, status, stderr, len(stdout),
                                   "" if stdout == contents[name] else " that differ"))
    return problems


# --- the progress line ----------------------------------------------------------

def slow_tree():
    """About 4 MB that compresses slowly at level 1, in 16 files."""
    rng = random.Random(3)
    to_ab = bytes.maketrans(bytes(range(256)), b"ab" * 128)
    return {"big/part%02d.bin" % i: rng.randbytes(1 << 18).translate(to_ab) for i in range(16)}


def draws(transcript):
    """The progress lines drawn: the texts between carriage returns."""
    return [part for part in transcript.split("\r") if part.strip()]


def progress_problems(transcript, columns, at_least):
    problems = []
    lines = draws(transcript)
    if len(lines) < at_least:
        problems.append("%d progress lines drawn, expected at least %d: %r"
                        % (len(lines), at_least, transcript[:300]))
    for line in lines:
        if "entries" not in line or "\n" in line:
            problems.append("not a progress line: %r" % line)
        if len(line.rstrip()) >= columns:
            problems.append("progress line reaches the last column: %r" % line)
    # Erased at the end: spaces over the last line, and the cursor back.
    if transcript and not (transcript.endswith("\r") and
                           transcript.rstrip("\r").split("\r")[-1].strip() == ""):
        problems.append("the line is not erased at the end: %r" % transcript[-120:])
    return problems


def progress_create():
    with lib.case_folder("vilmpak-") as root:
        kz.make_files(root, slow_tree())
        result, transcript = run_on_terminal(root, ["create", "-l", "1", "big.pak", "big"], 50)
        problems = progress_problems(transcript, 50, 1)
        # How long the run takes is the machine's business: the rate and the
        # time left (tested with a given clock in vilmpak_test) appear only
        # after a second, and come together when they do.
        if any(("/s" in line) != ("left" in line) for line in draws(transcript)):
            problems.append("a rate without the time left: %r" % draws(transcript)[-3:])
        if (result.stdout, result.status) != ("", 0):
            problems.append("stdout %r, status %d" % (result.stdout, result.status))
        # The same without a terminal: nothing on standard error at all.
        quiet = lib.run(root, ["create", "-f", "-l", "1", "big.pak", "big"])
        if (quiet.stdout, quiet.stderr, quiet.status) != ("", "", 0):
            problems.append("without a terminal: %r %r %d" % (quiet.stdout, quiet.stderr,
                                                             quiet.status))
        return problems


def progress_extract_and_test():
    """extract -v and test on a terminal: the line is drawn and erased, the
    names go to standard output alone; with -q nothing is drawn."""
    problems = []
    with lib.case_folder("vilmpak-") as root:
        place(root, ["good.pak"])
        kz.make_files(root, {"out": None})
        result, transcript = run_on_terminal(root, ["extract", "-v", "box/good.pak", "-C", "out"])
        problems += ["extract: " + p for p in progress_problems(transcript, 60, 1)]
        want = expected("good.pak", "extract", "box/good.pak", "out/", verbose=True)
        problems += lib.text_problems("extract stdout", want.stdout, result.stdout)
        result, transcript = run_on_terminal(root, ["test", "box/good.pak"])
        problems += ["test: " + p for p in progress_problems(transcript, 60, 1)]
        problems += lib.text_problems("test stdout", "box/good.pak: 9 entries, no damage found\n",
                                      result.stdout)
        result, transcript = run_on_terminal(root, ["test", "-q", "box/good.pak"])
        if transcript or result.stdout or result.status:
            problems.append("test -q: %r %r %d" % (transcript, result.stdout, result.status))
        # Errors on the terminal stand on lines of their own.
        place(root, ["past_end.pak"])
        result, transcript = run_on_terminal(root, ["test", "box/past_end.pak"])
        errors = [line.split("\r")[-1] for line in transcript.split("\n") if ME in line]
        want = expected("past_end.pak", "test", "box/past_end.pak").stderr.splitlines()
        if errors != want:
            problems.append("errors on the terminal %r, expected %r" % (errors, want))
    return problems


# --- the whole table --------------------------------------------------------------

def main():
    def add_arguments(parser):
        parser.add_argument("--kzpak", required=True, help="kzpak, for create's comparisons")
        parser.add_argument("--version-text", required=True)

    opts = lib.parse_options("Console tests of vilmpak.", add_arguments)
    opts.kzpak = os.path.abspath(opts.kzpak)
    native = lib.platform() == "native"
    skipped = 0
    tests = []
    for title, args, paks, expect in table():
        tests.append((title, table_case(args, paks, expect)))
    for pak in sorted(gen.all_files()):
        tests.append(("list --json %s: the records as built" % pak,
                      lambda pak=pak: json_matches_records(pak)))

    # extract
    tests.append(("extract good.pak into the current folder",
                  extract_case("good.pak", [], "")))
    tests.append(("extract -v good.pak -C out", extract_case("good.pak", ["-v", "-C", "out"],
                                                             "out/", verbose=True)))
    tests.append(("extract -C with a trailing separator",
                  extract_case("good.pak", ["-C", "out/"], "out/")))
    for title, patterns, chosen in PATTERN_CASES:
        tests.append(("extract pattern: " + title,
                      extract_case("good.pak", ["-C", "out"] + patterns, "out/", chosen)))
    tests.append(("extract pattern: one that selects nothing is named, the rest done",
                  extract_case("good.pak", ["-C", "out", "good/zero.txt", "nothing*"], "out/",
                               {1, 8}, stderr_tail=ME + "nothing*: no entry matches\n")))
    for pak in sorted(gen.all_files()):
        tests.append(("extract %s -C out" % pak, extract_case(pak, ["-C", "out"], "out/")))
    tests.append(("extract -k keeps existing files and names them", keep_case(True)))
    tests.append(("extract without -k replaces existing files", keep_case(False)))
    if native:
        tests.append(("extract onto links inside -C that lead outside", links_outside))
    else:
        skipped += 1  # Wine shows POSIX links as what they point to

    # create
    small = kz.small("music")
    for method in (1, 3):
        for level in (0, 1):
            tests.append(("create = kzpak -c, method %d, level %d, the 107-byte tree"
                          % (method, level),
                          lambda m=method, l=level: same_as_kzpak(small, "music", m, l)))
            tests.append(("create = kzpak -c, method %d, level %d, a generated tree"
                          % (method, level),
                          lambda m=method, l=level: same_as_kzpak(generated(120), "tree", m, l)))
    tests.append(("create = kzpak -c with a trailing separator",
                  lambda: same_as_kzpak(small, "music", 1, 0, typed="music/")))
    tests.append(("create: the archive of music is the 107 bytes",
                  create_case(["create", "m.pak", "music"], small,
                              Expect(tree={"m.pak": kz.MUSIC_PAK}))))
    tests.append(("create -v names each entry",
                  create_case(["create", "-v", "m.pak", "music"], small,
                              Expect("music/\nmusic/a.bin\nmusic/sub/\n",
                                     tree={"m.pak": kz.MUSIC_PAK}))))
    tests.append(("create: an existing archive is refused, kept",
                  create_case(["create", "m.pak", "music"], dict(small, **{"m.pak": OLD}),
                              Expect("", ME + "m.pak: exists; -f replaces it\n", 2))))
    tests.append(("create -f replaces an existing archive",
                  create_case(["create", "-f", "m.pak", "music"], dict(small, **{"m.pak": OLD}),
                              Expect(tree={"m.pak": kz.MUSIC_PAK}))))
    tests.append(("create: a folder that does not exist, no archive",
                  create_case(["create", "m.pak", "nothing"], {},
                              Expect("", ME + "nothing: cannot read the folder\n", 2))))
    if native:
        tests.append(("create: a file that cannot be opened is left out",
                      create_case(["create", "d.pak", "d"],
                                  {"d/a.lnk": kz.Link("nowhere"), "d/b.bin": kz.ZEROS},
                                  Expect("", ME + "d/a.lnk: cannot open, left out\n", 2, tree={
                                      "d.pak": kz.pak([("d", gen.DIRECTORY, None, 0),
                                                       ("d/b.bin", gen.LZSS, kz.ZEROS_STREAM,
                                                        100)])}))))
    else:
        skipped += 1

    # test and cat
    for pak in sorted(gen.all_files()):
        tests.append(("test %s" % pak, test_case(pak, False)))
    tests.append(("test -v good.pak names each entry", test_case("good.pak", True)))
    tests.append(("cat: binary entries through a pipe, byte for byte", cat_binary))
    tests.append(("cat: entries of good.pak, names in capitals and with '\\'", cat_entries))

    if native:
        tests.append(("progress line of create on a terminal, none without one",
                      progress_create))
        tests.append(("progress line of extract and test on a terminal, none with -q",
                      progress_extract_and_test))
    else:
        skipped += 2
    return lib.run_tests(tests, skipped)


if __name__ == "__main__":
    sys.exit(main())
