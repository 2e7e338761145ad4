#!/usr/bin/env python3
"""The Debian package, built by CPack into a throw-away folder, listed and
unpacked with dpkg-deb: exactly the files `cmake --install` puts under /usr,
owned by root, the control data a package of shared libraries needs and
nothing more, and as dependencies exactly the packages of the shared
libraries its binaries are linked to.

Usage: deb_test.py MANIFEST   (packaging/manifest.json of the build)"""

import os
import re
import shutil
import sys

from package_lib import Problems, compare_listing, cpack, install, load_manifest, run, scratch, tree


def needed_and_soname(path):
    out = run(["readelf", "-d", path]).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    own = re.findall(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", out)
    return needed, own


def provider(soname):
    """The Debian package holding the system's copy of a shared library."""
    for line in run(["ldconfig", "-p"]).stdout.splitlines():
        found = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if found and found.group(1) == soname and "x86-64" in found.group(2):
            path = found.group(3)
            for candidate in (path, os.path.realpath(path), "/usr" + path):
                result = run(["dpkg", "-S", candidate], check=False)
                if result.returncode == 0:
                    return result.stdout.split(":")[0]
    return None


def check_dependencies(problems, control, root):
    """Depends names the packages of every library the ELF files need (other
    than the package's own), each with a minimum version, and no others."""
    needed, own = set(), set()
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            n, o = needed_and_soname(path)
            needed.update(n)
            own.update(o)
    want = set()
    for soname in sorted(needed - own):
        package = provider(soname)
        if problems.check(package is not None, "no Debian package provides %s" % soname):
            want.add(package)
    depends = {}
    for item in control.get("Depends", "").split(","):
        found = re.match(r"\s*([a-z0-9.+-]+)(?::\w+)?\s*(\(.*\))?\s*$", item)
        if problems.check(found is not None, "unreadable Depends item %r" % item):
            depends[found.group(1)] = found.group(2)
    problems.equal(sorted(depends), sorted(want), "Depends")
    for package, version in depends.items():
        problems.check(version is not None and version.startswith("(>="),
                       "Depends %s has no minimum version" % package)


def main():
    manifest = load_manifest(sys.argv[1])
    problems = Problems()
    work = scratch(manifest, "deb")
    packages = cpack(manifest, ["DEB"], os.path.join(work, "out"))
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    name = "%s_%s_%s.deb" % (manifest["name"], manifest["version"], arch)
    problems.equal([os.path.basename(p) for p in packages], [name], "packages made")
    deb = packages[0]

    control = {}
    for line in run(["dpkg-deb", "-f", deb]).stdout.splitlines():
        if not line.startswith(" "):
            key, _, value = line.partition(":")
            control[key] = value.strip()
    for key, want in (("Package", manifest["name"]), ("Version", manifest["version"]),
                      ("Architecture", arch), ("Maintainer", manifest["vendor"])):
        problems.equal(control.get(key), want, "control field " + key)
    problems.check(control.get("Description"), "no Description")

    # Control data: the fields, the checksums, the libraries the package
    # provides, and the ldconfig calls for them; no other maintainer script.
    members = run(["sh", "-c", 'dpkg-deb --ctrl-tarfile "$0" | tar t', deb]).stdout.split()
    listing = sorted(m[2:] for m in members if m != "./")
    problems.equal(listing, ["control", "md5sums", "postinst", "postrm", "shlibs"], "control members")
    control_dir = os.path.join(work, "control")
    run(["dpkg-deb", "-e", deb, control_dir])
    shlibs = open(os.path.join(control_dir, "shlibs")).read().split("\n")
    for library in manifest["libraries"]:
        base = library.split(".so.")[0]
        line = "%s %s %s (>= %s)" % (base, manifest["soversion"], manifest["name"],
                                     manifest["version"])
        problems.check(line in shlibs, "shlibs lacks %r" % line)
    for script in ("postinst", "postrm"):
        body = open(os.path.join(control_dir, script)).read()
        commands = [l.strip() for l in body.splitlines()
                    if l.strip() and not l.startswith("#") and l.strip() not in ("set -e", "fi")]
        problems.check(all(c == "ldconfig" or c.startswith("if [") for c in commands),
                       "%s does more than ldconfig:\n%s" % (script, body))

    # Data: the same paths and links as an install under /usr, owned by root.
    for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines():
        fields = line.split()
        problems.check(fields[1] == "root/root", "not owned by root: " + line)
        problems.check(fields[5].startswith("./usr/"), "outside /usr: " + line)
    unpacked = os.path.join(work, "unpacked")
    run(["dpkg-deb", "-x", deb, unpacked])
    got = tree(os.path.join(unpacked, "usr"))
    want = tree(install(manifest, os.path.join(work, "destdir"), "/usr"))
    compare_listing(problems, got, want, "package against install")
    for rel in sorted(set(got) & set(want)):
        if want[rel][0] == "link" or not rel.startswith(("bin/", "lib/lib")):
            problems.equal(got[rel][:2], want[rel][:2], rel)
    check_dependencies(problems, control, unpacked)

    # The packaged pkg-config file leads into the package's own tree.
    env = {"PKG_CONFIG_LIBDIR": os.path.join(unpacked, "usr", manifest["libdir"], "pkgconfig"),
           "PKG_CONFIG_PATH": ""}
    include = run(["pkg-config", "--variable=includedir", "vilmpak"], env=env).stdout.strip()
    problems.check(os.path.isfile(os.path.join(include, "vilmpak.h")),
                   "packaged vilmpak.pc does not lead to vilmpak.h: %s" % include)

    if not problems.items:
        shutil.rmtree(work)
    problems.finish("deb")


if __name__ == "__main__":
    main()
