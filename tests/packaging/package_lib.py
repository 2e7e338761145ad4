"""Shared pieces of the package tests: the build's manifest (written by
cmake/packaging.cmake), throw-away folders inside the build tree, commands,
file trees and their comparison, the sample tree the programs pack, and a
list of problems reported together at the end."""

import hashlib
import json
import os
import shutil
import subprocess
import sys


class Problems:
    """Collects what a test finds wrong, so one run reports all of it."""

    def __init__(self):
        self.items = []

    def check(self, ok, text):
        if not ok:
            self.items.append(text)
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, "%s: got %r, want %r" % (what, got, want))

    def finish(self, name):
        for item in self.items:
            print("FAIL: %s" % item)
        print("%s: %s" % (name, "%d problem(s)" % len(self.items) if self.items else "all good"))
        sys.exit(1 if self.items else 0)


def load_manifest(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def scratch(manifest, name):
    """A fresh, empty folder of the build tree for one test's files."""
    path = os.path.join(manifest["build"], "package-tests", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run(cmd, env=None, cwd=None, check=True, input=None):
    """Runs a command, output captured as text; a failure shows all of it."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    result = subprocess.run(cmd, env=full_env, cwd=cwd, input=input, capture_output=True,
                            text=True, errors="replace")
    if check and result.returncode != 0:
        raise RuntimeError("%s exited with %d\n--- stdout\n%s--- stderr\n%s" %
                           (cmd, result.returncode, result.stdout, result.stderr))
    return result


def install(manifest, destdir, prefix):
    """`cmake --install` of the build into DESTDIR/prefix; returns that folder."""
    run([manifest["cmake"], "--install", manifest["build"], "--prefix", prefix],
        env={"DESTDIR": destdir})
    return os.path.join(destdir, prefix.lstrip("/"))


def cpack(manifest, generators, outdir):
    """Runs CPack with the build's configuration into outdir; returns the
    packages it reports."""
    result = run([manifest["cpack"], "--config", os.path.join(manifest["build"], "CPackConfig.cmake"),
                  "-G", ";".join(generators), "-B", outdir])
    packages = []
    for line in result.stdout.splitlines():
        if line.startswith("CPack: - package: ") and line.endswith(" generated."):
            packages.append(line[len("CPack: - package: "):-len(" generated.")])
    return packages


def tree(root):
    """Every file and link below root: relative path -> ("file", sha256,
    mode) or ("link", target). Folders appear only through their contents."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if os.path.islink(path):
                entries[rel] = ("link", os.readlink(path))
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                entries[rel] = ("file", digest, os.stat(path).st_mode & 0o777)
    return entries


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# The sample tree: a folder with a binary file, a text file in a subfolder
# and an empty subfolder, so packing sees every kind of entry.
SAMPLE = {
    "a.bin": bytes(range(256)) * 40,
    "sub/b.txt": b"PAK archive sample\n" * 30,
    "sub/c.bin": b"\x00" * 3000 + b"end",
}


def make_sample(parent, name="music"):
    root = os.path.join(parent, name)
    for rel, data in SAMPLE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty"), exist_ok=True)
    return root


def sample_differences(root):
    """What is missing or different in an unpacked copy of the sample."""
    problems = []
    for rel, data in SAMPLE.items():
        path = os.path.join(root, rel)
        if not os.path.isfile(path):
            problems.append("%s missing" % rel)
        elif open(path, "rb").read() != data:
            problems.append("%s differs" % rel)
    if not os.path.isdir(os.path.join(root, "empty")):
        problems.append("empty/ missing")
    return problems


def compare_listing(problems, got, want, what):
    """Reports paths only one side has."""
    for rel in sorted(set(want) - set(got)):
        problems.check(False, "%s: %s missing" % (what, rel))
    for rel in sorted(set(got) - set(want)):
        problems.check(False, "%s: %s not expected" % (what, rel))
