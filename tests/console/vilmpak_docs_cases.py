#!/usr/bin/env python3
"""The manual pages and vilmpak's bash completion, natively.

Usage: vilmpak_docs_cases.py --program VILMPAK --man-dir DIR --completion FILE
                             [--build-dir DIR] [-k TEXT] [--keep]

- Every manual page renders without a warning from groff.
- Every option that `vilmpak COMMAND --help` lists is in vilmpak.1 and is
  offered by the completion for that command, so the three cannot drift
  apart unnoticed.
- The completion in bash, word by word: commands, options, option values,
  archives and folders, and the entry names of the archive typed.
- With --build-dir, `cmake --install` into a fresh prefix puts the programs,
  the manual pages and the completion where Linux looks for them.

Ends with "N passed, N failed"; the exit status is 1 when a case failed.
"""

import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # leave no cache in the source tree
import console_lib as lib  # noqa: E402
from console_lib import DATA  # noqa: E402

COMMANDS = ["list", "extract", "create", "test", "cat"]
PAGES = ["vilmpak.1", "kzpak.1", "kzunpak.1"]


def render_problems(page):
    path = os.path.join(lib.opts.man_dir, page)
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", path],
                          capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
    problems = ["groff: " + line for line in done.stderr.splitlines()]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"):
        if "\n.SH " + section + "\n" not in text:
            problems.append("no section " + section)
    return problems


def help_options(command):
    """The option words of `vilmpak COMMAND --help`."""
    done = subprocess.run([lib.opts.program, command, "--help"], capture_output=True, text=True)
    options = set()
    for line in done.stdout.splitlines():
        match = re.match(r"\s+(-[-\w,]+)", line)
        if match:
            options.update(word for word in match.group(1).split(",") if word)
    return options


def complete(words, cwd):
    """COMPREPLY of the completion for the command line `words` (the last one
    being completed), computed in bash in folder cwd."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vilmpak; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    done = subprocess.run(["bash", "-c", script, "bash", lib.opts.completion] + words,
                          cwd=cwd, capture_output=True, text=True, timeout=lib.opts.timeout)
    return sorted(line for line in done.stdout.splitlines() if line)


def options_everywhere(command):
    def case():
        options = help_options(command)
        if not options:
            return ["vilmpak %s --help lists no options" % command]
        with open(os.path.join(lib.opts.man_dir, "vilmpak.1"), encoding="utf-8") as f:
            page = f.read().replace("\\-", "-")
        problems = ["%s not in vilmpak.1" % o for o in sorted(options)
                    if not re.search(re.escape(o) + r"\b", page)]
        with lib.case_folder("vilmpak-completion-") as root:
            offered = set(complete([lib.opts.program, command, "-"], root))
        problems += ["%s %s not offered by the completion" % (command, o)
                     for o in sorted(options - offered)]
        problems += ["%s %s offered but not an option" % (command, o)
                     for o in sorted(offered - options)]
        return problems
    return case


def completion_cases():
    p = lib.opts.program
    return [
        ("a command", ["vilmpak", ""], COMMANDS + ["--help", "--version"]),
        ("a command from its start", ["vilmpak", "ex"], ["extract"]),
        ("archives and folders, not other files", [p, "list", ""],
         ["a.pak", "b.KZN", "folder", "good.pak"]),
        ("archives from a prefix", [p, "test", "-v", "g"], ["good.pak"]),
        ("create: any file name first", [p, "create", "n"], ["notes.txt"]),
        ("create: then a folder", [p, "create", "new.pak", ""], ["folder"]),
        ("create: method values", [p, "create", "-m", ""], ["1", "3"]),
        ("create: level values", [p, "create", "x.pak", "folder", "--level", ""], ["0", "1"]),
        ("extract -C: folders", [p, "extract", "good.pak", "-C", ""], ["folder"]),
        ("extract: entry names of the archive typed", [p, "extract", "good.pak", "good/s"],
         ["good/stored.txt", "good/sub", "good/sub/xor.bin", "good/sub/中文.txt"]),
        ("extract: entry names after -C DIR", [p, "extract", "-C", "folder", "good.pak",
                                               "good/z"], ["good/zero.txt"]),
        ("cat: one entry name", [p, "cat", "good.pak", "good/l"], ["good/lzss.txt"]),
        ("cat: nothing after the name", [p, "cat", "good.pak", "good/lzss.txt", ""], []),
        ("list: --json", [p, "list", "--j"], ["--json"]),
        ("an archive that is missing offers no entries", [p, "extract", "none.pak", ""], []),
    ]


def completion_case(words, expected):
    def case():
        with lib.case_folder("vilmpak-completion-") as root:
            for name in ("a.pak", "b.KZN", "notes.txt"):
                with open(os.path.join(root, name), "wb") as f:
                    f.write(b"")
            os.mkdir(os.path.join(root, "folder"))
            shutil.copyfile(os.path.join(DATA, "good.pak"), os.path.join(root, "good.pak"))
            offered = complete(words, root)
        return [] if offered == sorted(expected) else ["offered %r, expected %r"
                                                       % (offered, sorted(expected))]
    return case


def installed():
    with lib.case_folder("vilmpak-install-") as prefix:
        done = subprocess.run(["cmake", "--install", lib.opts.build_dir, "--prefix", prefix],
                              capture_output=True, text=True)
        if done.returncode != 0:
            return ["cmake --install: " + done.stderr]
        wanted = ["bin/vilmpak", "bin/kzpak", "bin/kzunpak",
                  "share/bash-completion/completions/vilmpak"]
        wanted += ["share/man/man1/" + page for page in PAGES]
        problems = ["not installed: " + path for path in wanted
                    if not os.path.isfile(os.path.join(prefix, path))]
        problems += ["not executable: " + path for path in wanted[:3]
                     if not os.access(os.path.join(prefix, path), os.X_OK)]
        return problems


def main():
    def add_arguments(parser):
        parser.add_argument("--man-dir", required=True)
        parser.add_argument("--completion", required=True)
        parser.add_argument("--build-dir")

    opts = lib.parse_options("Manual pages and bash completion of vilmpak.", add_arguments)
    opts.man_dir = os.path.abspath(opts.man_dir)
    opts.completion = os.path.abspath(opts.completion)
    tests = [("%s renders without warnings" % page, lambda page=page: render_problems(page))
             for page in PAGES]
    tests += [("options of %s: in the manual page and the completion" % command,
               options_everywhere(command)) for command in COMMANDS]
    tests += [("completion: " + title, completion_case(words, expected))
              for title, words, expected in completion_cases()]
    if opts.build_dir:
        tests.append(("cmake --install puts programs, pages and completion in place", installed))
    return lib.run_tests(tests)


if __name__ == "__main__":
    sys.exit(main())
