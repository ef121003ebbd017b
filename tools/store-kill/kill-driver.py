#!/usr/bin/env python3
"""Kills a saving process at every file call of one save and checks what is left.

The library store's save must leave the old or the new library whatever instant the process dies
at. This driver makes a library with the store benchmark's generator, then, for every event of a
save (before and after each file call on the package and its staging folders, counted by
killhook.so), restores the library, runs a save that is killed at that event, opens the library
as the program does (which finishes or drops an interrupted save), and reads it with Python's own
plist and JSON readers:

- old:     every file as before the save;
- new:     the save's files changed, added and removed together, everything else as before;
- mixed:   anything else;
- corrupt: a file that the independent readers cannot read.

It also notes the state before the open: a save killed after its commit record was in place is
finished by the open, so what the disk holds in between is counted as "pending".

    tools/store-kill/kill-driver.py --bench build-rel/bench/bench_library_store [--snippets 300]
        [--repeat 3] [--work /tmp/store-kill]

Exit status 0 when no run was mixed or corrupt. A tool, not a test: it takes minutes.
"""

import argparse
import hashlib
import json
import os
import plistlib
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def build_hook(work):
    hook = os.path.join(work, "killhook.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", hook, os.path.join(HERE, "killhook.c"), "-ldl"],
                   check=True)
    return hook


def snapshot(root):
    """Relative path -> digest of the bytes (files) or "dir"."""
    items = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            items[os.path.relpath(os.path.join(folder, name), root)] = "dir"
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as handle:
                items[os.path.relpath(path, root)] = hashlib.sha1(handle.read()).hexdigest()
    return items


def unreadable(root):
    """The files of the package that Python's own readers cannot read."""
    bad = []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            with open(path, "rb") as handle:
                data = handle.read()
            try:
                if relative.startswith("Database/Attachments/"):
                    continue
                if name == "attachments.json":
                    json.loads(data)
                elif data or name in ("identifier", "version.plist") or folder.endswith("Snippets"):
                    plistlib.loads(data)
            except Exception:  # noqa: BLE001 - any failure of the reader counts
                bad.append(relative)
    return bad


def classify(now, old, new, changed):
    if now == old:
        return "old"
    if set(now) != set(new):
        return "mixed"
    for path, digest in now.items():
        if path in changed:
            if path in old and digest == old[path] and new[path] != old[path]:
                return "mixed"
        elif digest != old.get(path):
            return "mixed"
    return "new"


def leftovers(folder, package):
    prefix = "." + os.path.basename(package) + "."
    return [name for name in os.listdir(folder)
            if name.startswith(prefix) and ("saving-" in name or "replaced-" in name)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="the bench_library_store executable")
    parser.add_argument("--snippets", type=int, default=300)
    parser.add_argument("--repeat", type=int, default=3, help="runs per kill point")
    parser.add_argument("--work", default=None)
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="store-kill-")
    os.makedirs(work, exist_ok=True)
    hook = build_hook(work)
    pristine = os.path.join(work, "pristine.quillerylibrary")
    if not os.path.isdir(pristine):
        subprocess.run([args.bench, "--generate", str(args.snippets), pristine], check=True,
                       stdout=subprocess.DEVNULL)
    folder = os.path.join(work, "library")
    package = os.path.join(folder, "main.quillerylibrary")
    home = os.path.join(work, "home")
    temporary = os.path.join(work, "tmp")
    os.makedirs(temporary, exist_ok=True)
    env = dict(os.environ, TMPDIR=temporary, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_CACHE_HOME=home + "/.cache", QT_QPA_PLATFORM="offscreen")

    def restore():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copytree(pristine, package, symlinks=True)

    def save(kill_at):
        count_file = os.path.join(work, "events")
        run_env = dict(env, LD_PRELOAD=hook, QUILLERY_KILL_DIR=folder, QUILLERY_KILL_AT=str(kill_at),
                       QUILLERY_KILL_COUNT_FILE=count_file)
        result = subprocess.run([args.bench, "--edit-and-save", package], env=run_env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return result.returncode, count_file

    def open_library():
        return subprocess.run([args.bench, "--open", package], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    # The reference save: how many events it has, and which files it changes. It is made three
    # times: a kill point only means something when every save has the same events.
    counts = []
    for _ in range(3):
        restore()
        old = snapshot(package)
        status, count_file = save(0)
        if status != 0:
            sys.exit("the reference save failed (%d)" % status)
        with open(count_file) as handle:
            counts.append(int(handle.read()))
        new = snapshot(package)
    if len(set(counts)) != 1:
        sys.exit("saves differ in their number of events: %s" % counts)
    events = counts[0]
    changed = {path for path in set(old) | set(new) if old.get(path) != new.get(path)}
    print("one save: %d events on %d changed entries" % (events, len(changed)))

    totals = {"old": 0, "new": 0, "mixed": 0, "corrupt": 0}
    pending = 0
    kills = 0
    failures = []
    for kill_at in range(1, events + 1):
        for _ in range(args.repeat):
            restore()
            status, _ = save(kill_at)
            if status != -signal.SIGKILL:
                failures.append("event %d: the save was not killed (status %d)" % (kill_at, status))
                continue
            kills += 1
            if classify(snapshot(package), old, new, changed) != "old" and \
                    classify(snapshot(package), old, new, changed) != "new":
                pending += 1
            if open_library() != 0:
                failures.append("event %d: the library did not open" % kill_at)
            state = classify(snapshot(package), old, new, changed)
            bad = unreadable(package)
            if bad:
                state = "corrupt"
                failures.append("event %d: unreadable %s" % (kill_at, ", ".join(bad[:3])))
            elif state == "mixed":
                failures.append("event %d: a mix of the old and the new library" % kill_at)
            rest = leftovers(folder, package)
            if rest:
                failures.append("event %d: left beside the package after opening: %s" % (kill_at, rest))
            totals[state] += 1

    shutil.rmtree(temporary, ignore_errors=True)
    print("%d kills: %d old, %d new, %d mixed, %d corrupt; %d finished by the next open"
          % (kills, totals["old"], totals["new"], totals["mixed"], totals["corrupt"], pending))
    for failure in failures[:20]:
        print("  " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
