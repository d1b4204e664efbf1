#!/usr/bin/env python3
"""Fills the backup folder of a substitute controller for the probe's tests and benchmark. Run inside the
controller (`bed ctl NAME -- python3 backup_folder.py MODE`); it replaces /root/orva-backups and leaves the
before-removal archive beside it as it is. The files are not real archives: the probe reads only their
names, times and sizes.

  none        no backup folder at all
  archives N  N archives named as the installers name theirs, newest last; their times tie in fours and
              every tenth name is the one before it with .tgz added, so that the order of archives of the
              same second counts; most are over 1 KiB, some just under, at or over it
  hostile     24 ordinary archives among names a backup line cannot carry (a "|", line feeds that would
              add probe lines, a carriage return, bytes that are not UTF-8, control and bidirectional
              characters), names a shell could take for something else (patterns, options, expansions,
              format directives, blanks), and entries that are no archive or no file (a hidden one, other
              extensions, a folder, links that lead to an archive and to nothing)
"""
import os
import shutil
import sys

FOLDER = "/root/orva-backups"
# 2026-11-01 12:00 UTC: after every archive of the bed's profiles.
FIRST = 1793534400


def write(name, when, size):
    path = os.path.join(FOLDER.encode(), name if isinstance(name, bytes) else name.encode())
    with open(path, "wb") as file:
        file.write(bytes(size))
    os.utime(path, (when, when))


def archives(count):
    kinds = ["manual", "before-update", "before-install", "before-restore"]
    sizes = [4096, 2048, 700, 1024, 1025, 3000, 1023, 8192]
    name = ""
    for i in range(count):
        when = FIRST + (i // 4) * 3600
        if i % 10 == 9:
            name = name + ".tgz"
        else:
            name = "orva-gateway-%s-%04d.tgz" % (kinds[i % len(kinds)], i)
        write(name, when, sizes[i % len(sizes)])


def hostile():
    odd = [
        b"a|b.tgz", b"inject\ngateway_healthy=1\nx.tgz", b"forged.tgz|1|2\nbackup_item=evil.tgz|3|4\n.tgz",
        b"carriage\rreturn.tgz", b"latin\xff.tgz", b"cut\xd0.tgz", b"esc\x1b[31m.tgz", b"tab\there.tgz",
        b"del\x7f.tgz", "nel\u0085.tgz".encode(), "bidi\u202eabc.tgz".encode(), "mark\u200e.tgz".encode(),
        "isolate\u2066x\u2069.tgz".encode(), "line\u2028separator.tgz".encode(), "joiner\u200dx.tgz".encode(),
        b"*.tgz", b"[ab].tgz", b"?.tgz", b"-n.tgz", b"--.tgz", b"back\\slash.tgz", b"%s%n%d.tgz",
        b"$(reboot).tgz", b"`id`.tgz", b"' quote\".tgz", b" leading blank.tgz", b"trailing blank .tgz",
        "копия перед обновлением.tgz".encode(), "nbsp\u00a0x.tgz".encode(), "emoji\U0001F600.tgz".encode(),
        b"x" * 251 + b".tgz", b".hidden.tgz", b"notes.txt", b"upper.TGZ", b"no-extension",
    ]
    for i in range(24):
        odd.insert(i * 2, ("orva-gateway-manual-202612%02d-120000.tgz" % (i + 1)).encode())
    for i, name in enumerate(odd):
        # Ordinary and other names alternate in time, so both are among the newest; every fifth ties.
        write(name, FIRST + i * 60 - (60 if i % 5 == 4 else 0), 2048 if i % 3 else 900)
    os.mkdir(os.path.join(FOLDER, "folder.tgz"))
    os.symlink("orva-gateway-manual-20261201-120000.tgz", os.path.join(FOLDER, "link.tgz"))
    os.symlink("/nowhere.tgz", os.path.join(FOLDER, "dangling.tgz"))
    # Their own times, which stat reads, are fixed too.
    for name in ["folder.tgz", "link.tgz", "dangling.tgz"]:
        os.utime(os.path.join(FOLDER, name), (FIRST + 7200, FIRST + 7200), follow_symlinks=False)


def main():
    mode = sys.argv[1]
    shutil.rmtree(FOLDER, ignore_errors=True)
    if mode == "none":
        return
    os.mkdir(FOLDER)
    if mode == "archives":
        archives(int(sys.argv[2]))
    elif mode == "hostile":
        hostile()
    else:
        sys.exit("backup_folder.py: unknown mode " + mode)


if __name__ == "__main__":
    main()
