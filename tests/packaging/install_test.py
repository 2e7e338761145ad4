#!/usr/bin/env python3
"""`cmake --install` on Linux, into a DESTDIR: every installed file is one
this test knows and checks (programs, libraries with their soname links,
header, pkg-config file, manual pages, completion, MIME description, docs),
README.md's C example compiles and runs against the installed header and
library found through pkg-config alone, and the installed programs pack and
unpack a sample tree.

Usage: install_test.py MANIFEST   (packaging/manifest.json of the build)"""

import os
import re
import shutil
import sys

from package_lib import (SAMPLE, Problems, digest, install, load_manifest, make_sample, run,
                         sample_differences, scratch, tree)

PREFIX = "/usr/local"


def soname(path):
    out = run(["readelf", "-d", path]).stdout
    found = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", out)
    return found.group(1) if found else None


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def known_files(manifest, root):
    """Installed path -> the check it needs, from the build's deliverables and
    the usual places under a prefix. Paths marked required must be there."""
    source, libdir = manifest["source"], manifest["libdir"]
    checks, required = {}, set()
    for program in manifest["programs"]:
        checks["bin/" + program] = ("program", None)
        required.add("bin/" + program)
        page = os.path.join(source, "docs", "man", program + ".1")
        checks["share/man/man1/%s.1" % program] = ("same", page)
        if os.path.isdir(os.path.dirname(page)):
            # Once the manual pages are written, every program has one.
            required.add("share/man/man1/%s.1" % program)
        checks["share/bash-completion/completions/" + program] = ("completion", None)
    for name in manifest["libraries"]:
        base = name.split(".so.")[0] + ".so"
        checks["%s/%s" % (libdir, name)] = ("library", base)
        checks["%s/%s.%s" % (libdir, base, manifest["soversion"])] = ("link", name)
        checks["%s/%s" % (libdir, base)] = ("link", "%s.%s" % (base, manifest["soversion"]))
        required.update(["%s/%s" % (libdir, name), "%s/%s.%s" % (libdir, base, manifest["soversion"]),
                         "%s/%s" % (libdir, base)])
    fixed = {
        "include/vilmpak.h": ("same", os.path.join(source, "lib", "include", "vilmpak.h")),
        libdir + "/pkgconfig/vilmpak.pc": ("pkgconfig", None),
        "share/mime/packages/vilmpak.xml": ("same", os.path.join(source, "packaging",
                                                                 "vilmpak-mime.xml")),
        "share/doc/vilmpak/README.md": ("same", os.path.join(source, "README.md")),
        "share/doc/vilmpak/copyright": ("same", os.path.join(source, "LICENSE")),
    }
    checks.update(fixed)
    required.update(fixed)
    return checks, required


def check_files(problems, manifest, root):
    installed = tree(root)
    checks, required = known_files(manifest, root)
    for rel in sorted(required - set(installed)):
        problems.check(False, "not installed: %s" % rel)
    for rel, entry in sorted(installed.items()):
        path = os.path.join(root, rel)
        if rel not in checks:
            problems.check(False, "installed, but no test knows it: %s" % rel)
            continue
        kind, arg = checks[rel]
        if kind == "link":
            problems.equal(entry, ("link", arg), rel)
            continue
        problems.check(entry[0] == "file", "%s: not a regular file" % rel)
        if kind == "same":
            problems.check(digest(path) == digest(arg), "%s differs from %s" % (rel, arg))
        elif kind == "program":
            problems.check(is_elf(path) and entry[2] == 0o755, "%s: not an executable ELF file" % rel)
        elif kind == "library":
            problems.check(is_elf(path), "%s: not an ELF file" % rel)
            problems.equal(soname(path), "%s.%s" % (arg, manifest["soversion"]), rel + " soname")
        elif kind == "completion":
            problems.check(run(["bash", "-n", path], check=False).returncode == 0,
                           "%s: bash syntax error" % rel)
    return installed


def readme_c_example(source):
    text = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    found = re.search(r"```c\n(.*?)```", text, re.S)
    return found.group(1) if found else None


def check_readme_example(problems, manifest, destdir, root, work):
    """Builds README.md's C example with what pkg-config says, nothing else,
    and runs it on an archive the installed kzpak made."""
    env = {"PKG_CONFIG_LIBDIR": os.path.join(root, manifest["libdir"], "pkgconfig"),
           "PKG_CONFIG_PATH": ""}
    version = run(["pkg-config", "--modversion", "vilmpak"], env=env).stdout.strip()
    problems.equal(version, manifest["version"], "pkg-config --modversion")
    flags = run(["pkg-config", "--cflags", "--libs", "vilmpak"], env=env).stdout.split()
    for flag in flags:
        if flag[:2] in ("-I", "-L"):
            problems.check(os.path.realpath(flag[2:]).startswith(os.path.realpath(destdir)),
                           "pkg-config points outside the installed tree: %s" % flag)
    libdir = run(["pkg-config", "--variable=libdir", "vilmpak"], env=env).stdout.strip()

    code = readme_c_example(manifest["source"])
    if not problems.check(code is not None, "README.md has no C example"):
        return
    with open(os.path.join(work, "example.c"), "w") as f:
        f.write(code)
    run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", "example.c", "-o", "example"] + flags,
        cwd=work)

    make_sample(work)
    run([os.path.join(root, "bin", "kzpak"), "-c", "music"], cwd=work)
    shutil.rmtree(os.path.join(work, "music"))
    result = run(["./example"], cwd=work, env={"LD_LIBRARY_PATH": libdir}, check=False)
    problems.equal(result.returncode, 0, "README example exit status (decodepakfile)")
    size = len(SAMPLE["a.bin"])
    problems.check("read %d bytes" % size in result.stdout,
                   "README example did not read music/a.bin:\n" + result.stdout + result.stderr)
    problems.check(re.search(r"^\d +%d  music/a\.bin$" % size, result.stdout, re.M) is not None,
                   "README example did not list music/a.bin:\n" + result.stdout)
    for problem in sample_differences(os.path.join(work, "music")):
        problems.check(False, "README example's unpack: " + problem)


def check_programs(problems, root, work):
    """The installed kzpak packs, the installed kzunpak unpacks."""
    folder = os.path.join(work, "round-trip")
    os.makedirs(folder)
    make_sample(folder)
    packed = run([os.path.join(root, "bin", "kzpak"), "-c", "music"], cwd=folder, check=False)
    problems.equal(packed.returncode, 0, "installed kzpak -c status")
    shutil.rmtree(os.path.join(folder, "music"))
    unpacked = run([os.path.join(root, "bin", "kzunpak"), "-d", "music.pak"], cwd=folder,
                   check=False)
    problems.equal(unpacked.returncode, 0, "installed kzunpak -d status")
    for problem in sample_differences(os.path.join(folder, "music")):
        problems.check(False, "kzpak/kzunpak round trip: " + problem)


def main():
    manifest = load_manifest(sys.argv[1])
    problems = Problems()
    work = scratch(manifest, "install")
    destdir = os.path.join(work, "destdir")
    root = install(manifest, destdir, PREFIX)
    check_files(problems, manifest, root)
    check_readme_example(problems, manifest, destdir, root, work)
    check_programs(problems, root, work)
    if not problems.items:
        shutil.rmtree(work)
    problems.finish("install")


if __name__ == "__main__":
    main()
