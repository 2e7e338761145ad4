#!/usr/bin/env python3
"""The Windows packages, built by CPack into a throw-away folder: the
portable zip holds exactly what `cmake --install` installs; the setup
program, run silently under Wine in a fresh private prefix, installs the
same files into the folder given with /D=, registers its uninstaller, writes
nothing else (no association: the finish page's offers never run in silent
mode), and its installed kzpak.exe and kzunpak.exe pack and unpack a sample
tree. Then the association keys of kzpakenv and kzviewenv are written as
those programs write them, for this folder and for another copy, and the
uninstaller, started from the uninstall entry, removes the folder, its
entry and this folder's association keys the way the programs' remove
buttons do, and nothing else.

Usage: windows_package_test.py MANIFEST --wine-run cmake/wine-run.sh"""

import argparse
import os
import re
import shutil
import subprocess
import zipfile

from package_lib import (Problems, compare_listing, cpack, digest, install, load_manifest,
                         make_sample, run, sample_differences, scratch, tree)

INSTALL_DIR = r"C:\Program Files\vilm pak test"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
OTHER_COPY = r"C:\other\kzpak.exe"


class Wine:
    """Commands in one private prefix, through the project's Wine runner.
    Each start of a Wine program costs seconds here, so the registry is read
    as whole exported trees and written as one imported file."""

    def __init__(self, runner, prefix):
        self.runner, self.prefix = runner, prefix

    def run(self, args, check=True):
        return run([self.runner, self.prefix] + args, env={"LC_ALL": "C.UTF-8"}, check=check)

    def wait(self):
        """Until every process of the prefix has ended (the uninstaller runs
        as a copy of itself that the started one does not wait for)."""
        subprocess.run(["wineserver", "-w"], env=dict(os.environ, WINEPREFIX=self.prefix))

    def unix(self, path):
        return os.path.join(self.prefix, "drive_c", *path[3:].split("\\"))

    def snapshot(self, key):
        """A key's whole tree: {key path in lower case: {value name: data}},
        "@" naming the default value; strings unescaped, other data as the
        export writes it."""
        path = os.path.join(self.prefix, "export.reg")
        self.run(["reg", "export", key, "C:\\export.reg" if False else path, "/y"])
        text = open(path, "rb").read().decode("utf-16").replace("\r\n", "\n")
        text = text.replace("\\\n  ", "")  # continued hex lines
        keys = {}
        for block in text.split("\n\n"):
            lines = [l for l in block.split("\n") if l]
            if not lines or not lines[0].startswith("["):
                continue
            values = {}
            for line in lines[1:]:
                found = re.match(r'(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
                if found:
                    name = found.group(1) if found.group(1) == "@" else unescape(found.group(1))
                    data = found.group(2)
                    values[name] = unescape(data) if data.startswith('"') else data
            keys[lines[0][1:-1].lower()] = values
        return keys

    def write(self, rows):
        """Sets the default value of each key, creating the keys."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, data in rows:
            lines += ["[%s]" % key.replace("HKCR\\", "HKEY_CLASSES_ROOT\\"),
                      '@="%s"' % data.replace("\\", "\\\\").replace('"', '\\"'), ""]
        path = os.path.join(self.prefix, "import.reg")
        with open(path, "wb") as f:
            f.write("\r\n".join(lines).encode("utf-16"))
        self.run(["reg", "import", path])


def unescape(quoted):
    return re.sub(r"\\(.)", r"\1", quoted[1:-1])


def registrations(folder):
    """The keys kzpakenv (button 0) and kzviewenv write, in their order, for
    programs standing in folder: (key, default value)."""
    pack = '"%s\\kzpak.exe"' % folder
    view = '"%s\\kzpakGUI.exe"' % folder
    rows = [(r"HKCR\.pak", "PAKFile"), (r"HKCR\.kzn", "KZNFile")]
    for kind, name, icon in (("PAKFile", "PAK 压缩文件", 1), ("KZNFile", "KZN 歌曲信息文件", 2)):
        rows += [("HKCR\\" + kind, name),
                 ("HKCR\\%s\\DefaultIcon" % kind, "%s,%d" % (pack, icon)),
                 ("HKCR\\%s\\shell\\unpak" % kind, "用kzpak解压(&1)"),
                 ("HKCR\\%s\\shell\\unpak\\command" % kind, '%s -d "%%1"' % pack)]
    rows += [(r"HKCR\Directory\shell\pak", "用kzpak打包(&1)"),
             (r"HKCR\Directory\shell\pak\command", '%s -c "%%1" -l 0' % pack)]
    for kind in ("PAKFile", "KZNFile"):
        rows += [("HKCR\\%s\\shell\\GUI" % kind, "用kzpakGUI打开"),
                 ("HKCR\\%s\\shell\\GUI\\command" % kind, '%s "%%1"' % view)]
    return rows


def classes(key):
    """Where Wine keeps a key of HKEY_CLASSES_ROOT written with rights, as a
    snapshot names it."""
    return ("hkey_local_machine\\software\\classes\\" + key).lower()


OTHER_VERB = (r"HKCR\Folder\shell\pak\command", '"%s" -c "%%1" -l 1' % OTHER_COPY)
# After the uninstall: keys that must be gone, keys that must stay with their
# default value (None: any). The programs' remove buttons leave the types and
# their shell keys; the folder verb of another copy is not this install's.
GONE = [r"%s\%s" % (kind, key) for kind in ("PAKFile", "KZNFile")
        for key in ("DefaultIcon", r"shell\unpak", r"shell\GUI")] + [r"Directory\shell\pak"]
KEPT = {".pak": "PAKFile", ".kzn": "KZNFile", "PAKFile": "PAK 压缩文件",
        "KZNFile": "KZN 歌曲信息文件", r"PAKFile\shell": None, r"KZNFile\shell": None,
        r"Folder\shell\pak\command": OTHER_VERB[1]}
# What the test itself wrote that may stay: the kept keys and the parents
# its writes created.
LEFT_BY_TEST = [".pak", ".kzn", "PAKFile", "KZNFile", r"Folder\shell", "Directory"]


def check_stage(problems, manifest, stage_dir):
    """What `cmake --install` puts into the folder: the deliverables of this
    build, README and licence texts, nothing else."""
    got = tree(stage_dir)
    want = set(manifest["libraries"]) | set(manifest["programs"]) | {"README.txt", "LICENSE.txt"}
    compare_listing(problems, got, want, "install folder")
    originals = dict(manifest["built"])
    originals.update({"README.txt": os.path.join(manifest["source"], "README.md"),
                      "LICENSE.txt": os.path.join(manifest["source"], "LICENSE")})
    for name, original in originals.items():
        if name in got:
            problems.check(got[name][1] == digest(original), "%s differs from %s" % (name, original))
    return got


def check_zip(problems, manifest, path, stage, stage_dir):
    """The portable zip: the installed files in one top folder."""
    top = "%s-%s-win32/" % (manifest["name"], manifest["version"])
    with zipfile.ZipFile(path) as z:
        files = [n for n in z.namelist() if not n.endswith("/")]
        names = {n[len(top):]: n for n in files if n.startswith(top)}
        problems.equal(len(names), len(files), "zip entries under %s" % top)
        compare_listing(problems, names, stage, "zip")
        for rel, name in names.items():
            if rel in stage:
                problems.check(z.read(name) == open(os.path.join(stage_dir, rel), "rb").read(),
                               "zip's %s differs" % rel)


def check_installer_resource(problems, manifest, path):
    """The setup program's version resource carries the product's version,
    name and vendor."""
    data = open(path, "rb").read()
    for text in ("ProductVersion", manifest["version"], "ProductName", manifest["name"],
                 manifest["vendor"]):
        problems.check(text.encode("utf-16-le") in data, "setup program lacks %r" % text)


def check_programs(problems, wine):
    """The installed kzpak.exe packs a sample tree, kzunpak.exe unpacks it."""
    make_sample(wine.unix("C:\\work"))
    for args, done in (([r"\kzpak.exe", "-c", r"C:\work\music"], "Pack completed."),
                       ([r"\kzunpak.exe", "-d", r"C:\work\music.pak"], "Unpack completed.")):
        result = wine.run([INSTALL_DIR + args[0]] + args[1:], check=False)
        problems.check(result.returncode == 0 and done in result.stdout,
                       "installed %s: %d\n%s%s" % (" ".join(args), result.returncode, result.stdout,
                                                   result.stderr))
        if args[1] == "-c":
            shutil.rmtree(wine.unix(r"C:\work\music"))
    for problem in sample_differences(wine.unix(r"C:\work\music")):
        problems.check(False, "installed kzpak/kzunpak round trip: " + problem)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("manifest")
    parser.add_argument("--wine-run", required=True)
    args = parser.parse_args()
    manifest = load_manifest(args.manifest)
    problems = Problems()
    work = scratch(manifest, "windows")

    stage_dir = install(manifest, os.path.join(work, "stage"), "/")
    stage = check_stage(problems, manifest, stage_dir)
    packages = cpack(manifest, ["NSIS", "ZIP"], os.path.join(work, "out"))
    base = "%s-%s-win32" % (manifest["name"], manifest["version"])
    problems.equal(sorted(os.path.basename(p) for p in packages),
                   [base + ".exe", base + ".zip"], "packages made")
    setup = os.path.join(work, "out", base + ".exe")
    check_zip(problems, manifest, os.path.join(work, "out", base + ".zip"), stage, stage_dir)
    check_installer_resource(problems, manifest, setup)

    wine = Wine(args.wine_run, os.path.join(work, "wineprefix"))
    before = wine.snapshot(r"HKLM\Software")  # the first command creates the prefix
    before_user = wine.snapshot(r"HKCU\Software")

    # /D= takes the rest of the command line as it stands, spaces included
    # and without quotes; Wine quotes an argument that holds a space, so the
    # folder goes in as words that it joins with single spaces.
    wine.run([setup, "/S"] + ("/D=" + INSTALL_DIR).split(" "))
    wine.wait()
    folder = wine.unix(INSTALL_DIR)
    installed = tree(folder) if os.path.isdir(folder) else {}
    compare_listing(problems, installed, set(stage) | {"Uninstall.exe"}, "installed folder")
    for rel in set(installed) & set(stage):
        problems.check(installed[rel][1] == stage[rel][1], "installed %s differs" % rel)

    registry = wine.snapshot(r"HKLM\Software")
    entry_key = (r"hkey_local_machine\%s\%s" % (UNINSTALL_KEY[5:], manifest["name"])).lower()
    entry = registry.get(entry_key, {})
    uninstaller = INSTALL_DIR + "\\Uninstall.exe"
    for name, want in (("DisplayName", "%s %s" % (manifest["name"], manifest["version"])),
                       ("DisplayVersion", manifest["version"]), ("Publisher", manifest["vendor"]),
                       ("InstallLocation", INSTALL_DIR), ("UninstallString", '"%s"' % uninstaller),
                       ("QuietUninstallString", '"%s" /S' % uninstaller)):
        problems.equal(entry.get(name), want, "uninstall entry " + name)
    added = sorted(set(registry) - set(before))
    problems.equal([k for k in added if k != entry_key], [],
                   "keys the silent install added besides its uninstall entry")
    link = wine.unix(r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\KZPAKGUI.lnk")
    problems.equal(os.path.isfile(link), manifest["viewer"] is not None,
                   "Start-menu entry of the viewer")

    check_programs(problems, wine)

    # Explorer associations as the setup programs write them, for this
    # folder, and a folder verb of another copy of the tools.
    wine.write(registrations(INSTALL_DIR) + [OTHER_VERB])

    # Uninstall as Add/Remove Programs does, silently.
    wine.run([entry.get("UninstallString", "").strip('"'), "/S"])
    wine.wait()
    problems.check(not os.path.exists(folder), "the installed folder is still there")
    problems.check(os.path.isdir(os.path.dirname(folder)), "the folder's parent was removed")
    problems.check(not os.path.exists(link), "the Start-menu entry is still there")
    after = wine.snapshot(r"HKLM\Software")
    problems.check(entry_key not in after, "the uninstall entry is still there")
    for key in GONE:
        problems.check(classes(key) not in after, "association key left: " + key)
    for key, value in KEPT.items():
        values = after.get(classes(key))
        problems.check(values is not None and (value is None or values.get("@") == value),
                       "%s: %r, want default value %r" % (key, values, value))

    # Nothing else changed: the registry is as before the install, but for
    # what the test wrote that the uninstaller rightly leaves. Wine's own
    # settings under HKCU\Software\Wine are not the installer's business.
    allowed = [classes(k) for k in LEFT_BY_TEST]
    for key in sorted(set(before) | set(after)):
        if before.get(key) != after.get(key):
            problems.check(key not in before and any(key == k or key.startswith(k + "\\")
                                                     for k in allowed),
                           "registry key changed by install and uninstall: " + key)
    after_user = wine.snapshot(r"HKCU\Software")
    for key in sorted(set(before_user) | set(after_user)):
        if not key.startswith("hkey_current_user\\software\\wine"):
            problems.equal(after_user.get(key), before_user.get(key), "after uninstall, " + key)

    # The prefix's server outlives the last program by a few seconds and
    # writes the registry when it ends: let it end before anything goes.
    wine.wait()
    if not problems.items:
        shutil.rmtree(work)
    problems.finish("windows packages")


if __name__ == "__main__":
    main()
