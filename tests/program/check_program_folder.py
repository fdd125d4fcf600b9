#!/usr/bin/env python3
"""Builds the program target in a new build folder, as scripts/run does on a
fresh clone, and checks the folder it makes against the README:

* every file of the README's "Where things are" table lies in the program
  folder, except the few the program itself writes when it runs (those rows
  must say so);
* the built orvane answers an unknown option, or two databases, with its
  usage and exit status 2 before any window is made (nothing of a start-up
  appears in its folder), while a plain start does start up.

usage: check_program_folder.py SOURCE_DIR CMAKE
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# Files of the table that the program writes at run time, with a word its
# row must use to say so.
WRITTEN_AT_RUN_TIME = {
    "prm.ini": "created",
    "plot.ini": "written",
    "LLyymm$EEEE.mdb": "created",
}


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def readme_program_files(readme):
    """The first cells of the table under "## Where things are"."""
    text = open(readme, encoding="utf-8").read()
    m = re.search(r"^## Where things are\n(.*?)^## ", text, re.S | re.M)
    if not m:
        fail("README.md has no section 'Where things are'")
    rows = {}
    for line in m.group(1).splitlines():
        cell = re.match(r"^\|\s*`([^`]+)`\s*\|(.*)\|\s*$", line)
        if cell:
            rows[cell.group(1)] = cell.group(2)
    if len(rows) < 5:
        fail("the table of 'Where things are' lists only %d files" % len(rows))
    return rows


def run_orvane(program, args, timeout=60):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp())
    try:
        return subprocess.run([os.path.join(program, "orvane")] + args, env=env, capture_output=True,
                              text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("orvane %s did not exit within %d s (a window opened?)" % (" ".join(args), timeout))


def start_up_traces(program):
    """What a start-up leaves in the program folder: prm.ini and the month's
    results database."""
    return sorted(glob.glob(os.path.join(program, "prm.ini")) + glob.glob(os.path.join(program, "*.mdb")))


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    source, cmake = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="orv-fresh-")
    try:
        build = os.path.join(work, "build")
        jobs = str(max(1, min(4, os.cpu_count() or 2)))
        for cmd in ([cmake, "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DORV_BUILD_TESTS=OFF"],
                    [cmake, "--build", build, "-j" + jobs, "--target", "orv_program"]):
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0:
                fail("%s failed:\n%s%s" % (" ".join(cmd), r.stdout[-3000:], r.stderr[-3000:]))
        program = os.path.join(build, "program")

        # 1. The README's table against the folder.
        rows = readme_program_files(os.path.join(source, "README.md"))
        missing = []
        for name, text in rows.items():
            if name in WRITTEN_AT_RUN_TIME:
                if WRITTEN_AT_RUN_TIME[name] not in text:
                    fail("README row of %s no longer says it is %s by the program" %
                         (name, WRITTEN_AT_RUN_TIME[name]))
                continue
            path = os.path.join(program, name)
            if name.endswith("/"):
                if not os.path.isdir(path) or not os.listdir(path):
                    missing.append(name)
            elif not os.path.isfile(path):
                missing.append(name)
        if missing:
            fail("after building orv_program the program folder lacks: " + ", ".join(missing))
        for tool in ("orvane", "orv-procrunner", "orv-process", "orv-licel"):
            if tool in rows and not os.access(os.path.join(program, tool), os.X_OK):
                fail(tool + " is not executable")

        # 2. The command line of the program that build made.
        before = start_up_traces(program)
        if before:
            fail("a fresh program folder already holds " + ", ".join(before))
        for args in (["--foo"], ["a.mdb", "b.mdb"], ["--foo", "a.mdb"]):
            r = run_orvane(program, args)
            if r.returncode != 2:
                fail("orvane %s exits %d, not 2; stderr: %s" % (" ".join(args), r.returncode, r.stderr))
            if "usage: orvane" not in r.stderr:
                fail("orvane %s prints no usage on stderr: %s" % (" ".join(args), r.stderr))
            traces = start_up_traces(program)
            if traces:
                fail("orvane %s started up (it left %s)" % (" ".join(args), ", ".join(traces)))
        r = run_orvane(program, ["--help"])
        if r.returncode != 0 or "usage: orvane" not in r.stdout:
            fail("orvane --help: exit %d, stdout %s" % (r.returncode, r.stdout))

        # The traces looked for above are what a start-up does leave: a plain
        # start makes the month's results database, then is stopped.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp())
        p = subprocess.Popen([os.path.join(program, "orvane")], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            deadline = time.time() + 60
            while not glob.glob(os.path.join(program, "*.mdb")) and time.time() < deadline and p.poll() is None:
                time.sleep(0.2)
            if not glob.glob(os.path.join(program, "*.mdb")):
                fail("a plain start of orvane left no results database in its folder")
        finally:
            p.kill()
            p.wait()
        print("program folder and command line checked: %d README files" % len(rows))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
