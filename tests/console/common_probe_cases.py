"""A window program's start-up from a folder deeper than a fixed buffer holds.

The probe program (tests/common_app_probe.cpp) runs the shared start-up
routine and reports, as UTF-16 lines, whether it knew its own path, the path,
its file name and folder. The system refuses to start a program this deep
from another Windows program, so the case runs here, from the host, as a
shell or Explorer would start it.
"""

import os
import shutil
import subprocess
import sys

import console_lib as lib


def probe_report(program, args):
    """The probe's lines, started as `program` with `args`."""
    command, executable = lib.command_line(program, args)
    done = subprocess.run(command, executable=executable, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=lib.program_environment(), timeout=lib.opts.timeout)
    return done.returncode, done.stdout.decode("utf-16-le", "replace").split("\n")[:-1]


def windows_path(path):
    """The name Wine gives a host path: drive Z: is the host's root."""
    return "Z:" + path.replace("/", "\\")


def deep_folder_problems():
    with lib.case_folder("common-") as root:
        folder = root
        while len(windows_path(folder)) <= 1100:
            folder = os.path.join(folder, "d" * 90)
        os.makedirs(folder)
        program = os.path.join(folder, "far.exe")
        shutil.copy(lib.opts.program, program)
        status, lines = probe_report(program, ["x"])
        expected = ["known", windows_path(program), "far.exe", windows_path(folder) + "\\"]
        if status != 0 or lines[:4] != expected:
            return ["status %d, report %r" % (status, lines[:4]),
                    "expected %r" % expected]
        return []


def main():
    lib.parse_options("Start-up of a window program from a deep folder.")
    return lib.run_tests([("AppInit reads a path longer than 1024 units whole",
                           deep_folder_problems)])


if __name__ == "__main__":
    sys.exit(main())
