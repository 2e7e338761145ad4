#!/usr/bin/env python3
"""The installed shared-MIME-info description, loaded with
update-mime-database into a throw-away XDG_DATA_HOME beside the system's
database and queried through GIO as a file manager does: archives are
recognised by name (.pak, .kzn, any case), a .pak file whose content marks
it as the other PAK type stays that type, and a .kzn is a kind of .pak.
An archive without such a name is not recognised: nothing at a fixed place
from the start of the file marks it (the XML says why).

Usage: mime_test.py MANIFEST   (packaging/manifest.json of the build)"""

import os
import shutil
import sys

from package_lib import Problems, install, load_manifest, make_sample, run, scratch

PAK, KZN, OTHER_PAK = "application/x-tamsel-pak", "application/x-tamsel-kzn", "application/x-pak"

# File name, content, the type GIO must report.
CASES = [
    ("music.pak", "archive", PAK),
    ("MUSIC.PAK", "archive", PAK),
    ("song.kzn", "archive", KZN),
    ("quake.pak", "PACK header", OTHER_PAK),
    ("music", "archive", "application/octet-stream"),
]


def system_knows(mime_type):
    return any(os.path.isfile(os.path.join(d, "mime", mime_type + ".xml"))
               for d in os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share").split(":"))


def main():
    manifest = load_manifest(sys.argv[1])
    problems = Problems()
    work = scratch(manifest, "mime")
    root = install(manifest, os.path.join(work, "destdir"), "/usr")
    data_home = os.path.join(work, "data")
    packages = os.path.join(data_home, "mime", "packages")
    os.makedirs(packages)
    shutil.copy(os.path.join(root, "share", "mime", "packages", "vilmpak.xml"), packages)
    update = run(["update-mime-database", os.path.join(data_home, "mime")])
    problems.check("vilmpak" not in update.stderr, "update-mime-database: " + update.stderr)
    subclasses = open(os.path.join(data_home, "mime", "subclasses")).read().splitlines()
    problems.check("%s %s" % (KZN, PAK) in subclasses, "%s is not a kind of %s" % (KZN, PAK))

    make_sample(work)
    run([manifest["built"]["kzpak"], "-c", "music"], cwd=work)
    archive = open(os.path.join(work, "music.pak"), "rb").read()
    contents = {"archive": archive, "PACK header": b"PACK" + bytes(8) + archive}
    files = os.path.join(work, "files")
    os.makedirs(files)
    for name, content, want in CASES:
        if want == OTHER_PAK and not system_knows(OTHER_PAK):
            print("skipped %s: the system's database has no %s" % (name, OTHER_PAK))
            continue
        path = os.path.join(files, name)
        with open(path, "wb") as f:
            f.write(contents[content])
        out = run(["gio", "info", "-a", "standard::content-type", path],
                  env={"XDG_DATA_HOME": data_home}).stdout
        got = out.split("standard::content-type:")[-1].strip()
        problems.equal(got, want, "type of %s (%s)" % (name, content))

    if not problems.items:
        shutil.rmtree(work)
    problems.finish("mime")


if __name__ == "__main__":
    main()
