"""What the console test scripts share.

A script calls parse_options() first; the module keeps the result in `opts`
(--program, --emulator parts, --windows, -k, --keep, --timeout and whatever
the script adds) and everything below reads it:

- running a program in a folder, with the emulator parts in front of it, and
  reading its output the same way on every build (Windows line ends, the
  console code page under Wine, the warning about a missing GB18030 code page);
- comparing output with expectations, whole line by whole line (on Windows
  in the form the program's redirected output takes in the prefix's ANSI
  code page); matching the usage text;
- temporary case folders, snapshots of whole trees and their comparison;
- what unpacking an archive of tests/data prints and writes;
- the runner that prints "ok"/"FAIL" per test and ends with
  "N passed, N failed".
"""

import argparse
import contextlib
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

# Printed first by the Windows build on a system without the GB18030 code page
# (Wine has none); the names still convert through the program's own codec.
NO_GB18030 = "!!! WARNING !!! Codepage GB18030 is missing from your system !!!\n"

opts = None  # command line, set by parse_options()


def parse_options(description, add_arguments=None):
    """Reads the command line shared by the scripts; add_arguments(parser) adds
    a script's own options. Paths given become absolute: programs run in
    temporary folders."""
    global opts
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("-k", dest="filter", default="")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--timeout", type=int, default=120)
    if add_arguments:
        add_arguments(parser)
    opts = parser.parse_args()
    opts.program = os.path.abspath(opts.program)
    opts.emulator = [os.path.abspath(p) if os.sep in p or os.path.exists(p) else p
                     for p in opts.emulator]
    return opts


def platform():
    return "windows" if opts.windows else "native"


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


class FileCheck:
    """An expected file whose bytes are judged rather than compared:
    check(bytes) returns a list of problems."""

    def __init__(self, what, check):
        self.what = what
        self.check = check


def tree_problems(expected, actual):
    problems = []
    for path in sorted(set(expected) | set(actual)):
        if path not in actual:
            problems.append("missing: " + path)
        elif path not in expected:
            problems.append("unexpected: %s (%s)" % (path, describe(actual[path])))
        elif isinstance(expected[path], FileCheck):
            if not isinstance(actual[path], bytes):
                problems.append("differs: %s: expected %s, got %s"
                                % (path, expected[path].what, describe(actual[path])))
            else:
                problems += ["%s: %s" % (path, p) for p in expected[path].check(actual[path])]
        elif expected[path] != actual[path]:
            problems.append("differs: %s: expected %s, got %s"
                            % (path, describe(expected[path]), describe(actual[path])))
    return problems


def describe(value):
    if value is None:
        return "folder"
    if value == "symlink":
        return "symlink"
    if isinstance(value, FileCheck):
        return value.what
    return "file %r" % (value[:40] + (b"..." if len(value) > 40 else b""))


@contextlib.contextmanager
def case_folder(prefix):
    """A fresh temporary folder, removed afterwards unless --keep."""
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        yield root
    finally:
        if opts.keep:
            print("    kept " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)


# --- running ------------------------------------------------------------------

class Result:
    def __init__(self, stdout, stderr, status):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status


def command_line(program, args, argv0=None):
    """(command, executable) to start program; argv0 (native only) is the name
    the program sees itself invoked as."""
    if opts.emulator:
        return opts.emulator + [program] + list(args), None
    return [argv0 or program] + list(args), program


def program_environment():
    env = dict(os.environ)
    if opts.emulator:
        # No desktop for Wine: a window the program might open cannot wait
        # for a user who is not there.
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    return env


def decode_output(data):
    # Under Wine the console code page is not UTF-8; latin-1 keeps every byte.
    text = data.decode("latin-1" if opts.windows else "utf-8", "replace")
    if opts.windows:
        text = text.replace("\r\n", "\n")
    return text


def run(root, args, program=None, argv0=None):
    """Runs program (default --program) in root with stdin empty and, in a
    session of its own, no controlling terminal: nothing can reach the user."""
    command, executable = command_line(program or opts.program, args, argv0)
    done = subprocess.run(command, executable=executable, cwd=root, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=program_environment(), start_new_session=True,
                          timeout=opts.timeout)
    return finish(done.stdout, done.stderr, done.returncode)


def finish(stdout, stderr, status):
    """Result of a run from its raw output."""
    stdout, stderr = decode_output(stdout), decode_output(stderr)
    if opts.windows and stdout.startswith(NO_GB18030):
        stdout = stdout[len(NO_GB18030):]
    return Result(stdout, stderr, status)


# --- comparing output ---------------------------------------------------------

def text_problems(label, expected, actual, exact=False):
    """Differences of two outputs, whole line by whole line. On Windows,
    unless exact, `expected` is first put in the form the program's
    redirected output takes there (see as_windows_prints)."""
    if opts.windows and not exact:
        expected = as_windows_prints(expected)
    if expected == actual:
        return []
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected " + label, "actual " + label)
    return ["%s differs:\n%s" % (label, "".join("      " + line for line in diff).rstrip())]


_code_page = None


def windows_code_page():
    """The ANSI code page of the Wine prefix, in which the Windows build
    writes redirected output (the C runtime's locale); asked once."""
    global _code_page
    if _code_page is None:
        done = subprocess.run(
            opts.emulator + ["reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage",
                             "/v", "ACP"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=program_environment(), timeout=opts.timeout)
        found = re.search(rb"ACP\s+REG_SZ\s+(\d+)", done.stdout)
        if not found:
            raise RuntimeError("the Wine prefix names no ANSI code page")
        _code_page = "cp" + found.group(1).decode("ascii")
    return _code_page


def as_windows_prints(text):
    """text as the Windows build's redirected output holds it, read back as
    decode_output() reads it: each character in the ANSI code page, and '?'
    for one the code page lacks (one for each half of a character above
    U+FFFF, which the program writes as two UTF-16 units)."""
    code_page = windows_code_page()
    out = bytearray()
    for ch in text:
        if ord(ch) > 0xFFFF:
            out += b"??"
            continue
        try:
            out += ch.encode(code_page)
        except UnicodeEncodeError:
            out += b"?"
    return out.decode("latin-1")


def usage_pattern(*lines):
    """The usage text: version line, the authors' notice (not compared), an
    empty line, "Usage:", then `lines`, in which %s stands for the program
    name as invoked."""
    body = "".join(re.escape(line).replace("%s", "(.*)") + r"\n" for line in lines)
    return re.compile(r"KZPAK version 1\.10\.0\.113\n"
                      r"[^\n]+\n"          # the authors' notice
                      r"\n"
                      r"Usage:\n" + body + r"\Z")


def usage_problems(pattern, stdout, argv0=None):
    match = pattern.match(stdout)
    if not match:
        return ["stdout is not the usage text:\n      " + stdout.replace("\n", "\n      ")]
    problems = []
    stem = os.path.splitext(os.path.basename(opts.program))[0]
    for shown in match.groups():
        if opts.windows:
            # Wine hands the program its own spelling of the path.
            if not re.search(re.escape(stem) + r"(\.exe)?$", shown, re.IGNORECASE):
                problems.append("usage shows program name %r" % shown)
        elif shown != (argv0 or opts.program):
            problems.append("usage shows program name %r, invoked as %r"
                            % (shown, argv0 or opts.program))
    return problems


class Expect:
    def __init__(self, stdout="", stderr="", status=0, tree=None, usage=False):
        self.stdout = stdout
        self.stderr = stderr
        self.status = status
        self.tree = tree if tree is not None else {}
        self.usage = usage


def result_problems(expect, result, pattern=None, argv0=None):
    """Output and status of a run against expect; pattern is the usage text
    for an expectation of usage."""
    problems = []
    if expect.usage:
        problems += usage_problems(pattern, result.stdout, argv0)
    else:
        problems += text_problems("stdout", expect.stdout, result.stdout)
    problems += text_problems("stderr", expect.stderr, result.stderr)
    if result.status != expect.status:
        problems.append("exit status %d, expected %d" % (result.status, expect.status))
    return problems


# --- unpacking the archives of tests/data -------------------------------------

DONE = "Unpack completed.\n"
CANT_OPEN = "Can't open pak file!\n"
BAD_VERSION = "Pak file version incorrect!\n"


LAYOUT_CONTROLS = {0x061C, 0x200E, 0x200F, 0x2028, 0x2029} | set(range(0x202A, 0x202F)) | set(
    range(0x2066, 0x206A))


def shown(name):
    """A name as the programs print it: \\n, \\r, \\t, \\xNN for the other C0
    and C1 controls and DEL, \\uNNNN for the characters that reorder or break
    lines; everything else as it is."""
    if isinstance(name, bytes):  # no UTF-16 form: never printed as a name
        return name
    out = []
    for ch in name:
        c = ord(ch)
        if ch in "\n\r\t":
            out.append({"\n": "\\n", "\r": "\\r", "\t": "\\t"}[ch])
        elif c < 0x20 or 0x7F <= c < 0xA0:
            out.append("\\x%02x" % c)
        elif c in LAYOUT_CONTROLS:
            out.append("\\u%04x" % c)
        else:
            out.append(ch)
    return "".join(out)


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
        name = shown(entry.name)
        path = shown(prefix + entry.name)
        out.append("Unpacking file %d/%d: %s\n" % (i, n, name))
        if word == "ok":
            assert entry.content is not None or entry.method == gen.DIRECTORY, name
            add(tree, prefix + entry.name, entry.content)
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


def all_ok(pak):
    return " ".join(["ok"] * len(gen.ARCHIVES[pak].entries))


# --- the runner ---------------------------------------------------------------

def run_tests(table, skipped=0):
    """table: (title, callable returning a list of problems). Runs those whose
    title contains the -k text, prints each outcome and the totals; returns
    the exit status."""
    passed = failed = 0
    for title, test in table:
        if opts.filter not in title:
            continue
        try:
            problems = test()
        except subprocess.TimeoutExpired:
            problems = ["timed out after %d s" % opts.timeout]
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
