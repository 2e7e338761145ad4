#!/usr/bin/env python3
"""Checks the dependency rules of lib/README.md on every source file.

Each folder is a module that may include the headers of some others only.
CMake already refuses most forbidden includes (each module's target sees
only the include paths its rules allow); this check also catches what
include paths cannot express: the reading side naming the writing side's
headers, system headers and `_WIN32` tests outside the OS seam, C linkage
outside the export layer, and printing below the console programs.

Usage: check_includes.py [SOURCE_ROOT]   (exit status 1 on any violation)
"""

import os
import re
import sys

# module -> folder (relative to the source root)
MODULES = {
    "codec": "lib/codec",
    "text": "lib/text",
    "platform": "lib/platform",
    "archive": "lib/archive",
    "console": "lib/console",
    "exports": "lib/exports",
    "include": "lib/include",
    "tools": "tools",
    "common": "common",
    "viewer": "viewer",
    "setup": "setup",
}

# module -> modules whose headers it may include ("version" is the generated
# vilm_version.h). tests/, bench/ and fuzz/ may include anything.
ALLOWED = {
    "codec": set(),
    "text": set(),
    "platform": {"text"},
    "archive": {"codec", "text", "platform"},
    "console": {"archive", "text", "platform"},
    "exports": {"console", "archive", "codec", "text", "platform", "include"},
    "include": set(),
    "tools": {"console", "archive", "text", "platform", "version"},
    "common": {"version"},
    "viewer": {"common", "archive", "text", "platform", "version"},
    "setup": {"common", "version"},
}

# The writing side, which the reading side and the unpack-only deliverables
# never include.
WRITE_SIDE_HEADERS = {"create.h", "format_write.h", "console_create.h"}
READING_SIDE_FILES = re.compile(
    r"lib/archive/(format|names|archive|extract|access|question|report)\.(h|cpp)$"
    r"|lib/console/console_report\.(h|cpp)$"
)

# The portable core: no system header, no _WIN32 test, no C linkage. In the
# viewer only the files named *_win32.h / *_win32.cpp reach the system; the
# rest is built and tested natively.
PORTABLE = re.compile(r"^(lib/(codec|text|archive|console)|tools)/|^viewer/(?!.*_win32\.(h|cpp)$)")
SYSTEM_HEADERS = re.compile(
    r"#\s*include\s*<(windows\.h|unistd\.h|dirent\.h|fcntl\.h|sys/[^>]+|direct\.h|io\.h|"
    r"shellapi\.h|commctrl\.h|winreg\.h|pthread\.h|limits\.h)>"
)
WIN32_TEST = re.compile(r"_WIN32|__MINGW32__|_MSC_VER")
C_LINKAGE = re.compile(r'extern\s+"C"|__stdcall')
# Below the console programs and the exports nothing prints.
SILENT = re.compile(r"^lib/(codec|text|archive)/")
PRINTING = re.compile(r"\b(printOut|printErr|printf|puts|std::cout|std::cerr|fprintf)\s*\(|std::c(out|err)\b")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE = re.compile(r"\.(h|hpp|cpp|c|inc)$")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def module_of(rel):
    best = None
    for name, folder in MODULES.items():
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(MODULES[best]):
                best = name
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), os.pardir))
    # Every header name, and the modules that hold one of that name.
    holders = {}
    sources = []
    for name, folder in MODULES.items():
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for f in files:
                if not SOURCE.search(f):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                holders.setdefault(f, set()).add(module_of(rel))
                sources.append(rel)
    holders.setdefault("vilm_version.h", set()).add("version")

    problems = []
    for rel in sorted(set(sources)):
        module = module_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            raw = f.read()
        code = strip_comments(raw)
        for header in INCLUDE.findall(code):
            name = os.path.basename(header)
            if READING_SIDE_FILES.search(rel) and name in WRITE_SIDE_HEADERS:
                problems.append(f"{rel}: the reading side includes {header} of the writing side")
            owners = holders.get(name)
            if not owners or module in owners:
                continue  # its own header, or one of the build tree or a third party
            if not owners & ALLOWED.get(module, set()):
                problems.append(f"{rel}: includes {header} of {'/'.join(sorted(owners))}, "
                                f"which {module} may not use")
        if PORTABLE.search(rel):
            if SYSTEM_HEADERS.search(code):
                problems.append(f"{rel}: a system header outside the OS seam")
            if WIN32_TEST.search(code):
                problems.append(f"{rel}: tests for Windows outside the OS seam")
            if C_LINKAGE.search(code):
                problems.append(f"{rel}: C linkage or a calling convention outside the export layer")
        if SILENT.search(rel) and PRINTING.search(code):
            problems.append(f"{rel}: prints; report through the caller's Reporter instead")

    for p in sorted(set(problems)):
        print(p)
    if problems:
        print(f"{len(set(problems))} violation(s) of the dependency rules in lib/README.md")
        return 1
    print(f"dependency rules hold in {len(set(sources))} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
