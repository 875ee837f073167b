#!/usr/bin/env python3
# `less FILE` in a pseudo-terminal of a fixed size, timed from just before the
# fork to the first screenful: the prompt less draws after the screen's lines
# (a fixed word, so that it is told apart from the file's text). Prints the
# milliseconds of each of RUNS launches, one a line.
# Usage: less_first_screen.py FILE [RUNS]
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

ROWS, COLS = 50, 160
PROMPT = b"ZVFIRSTSCREEN"


def once(path: str) -> float:
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/"),
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "LINES": str(ROWS),
        "COLUMNS": str(COLS),
    }
    t0 = time.monotonic_ns()
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.execvpe("less", ["less", "-Ps" + PROMPT.decode(), path], env)
        finally:
            os._exit(127)
    seen = b""
    try:
        deadline = time.monotonic() + 20
        while PROMPT not in seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"less showed no first screen of {path} within 20 s")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise SystemExit(f"less ended before its first screen of {path}: {seen[-400:]!r}")
                # keep only what a prompt split across reads needs
                seen = seen[-len(PROMPT) :] + chunk
        t1 = time.monotonic_ns()
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
    return (t1 - t0) / 1e6


def main() -> None:
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    for _ in range(runs):
        print(f"{once(path):.3f}", flush=True)


if __name__ == "__main__":
    main()
