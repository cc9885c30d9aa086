"""Runs a command on a pseudo-terminal of COLUMNS x ROWS and hands pyte (its
Screen, through a ByteStream) everything the pty gives; what pyte answers
(the cursor position and status reports, through write_process_input) is
written back to the pty.  Ends with the command's exit status.

    python3 bridge.py COLUMNS ROWS COMMAND [ARG...]

The bytes are decoded with the ByteStream's incremental UTF-8 decoder, so a
character cut between two reads is drawn once its last byte has come, as if
it had come whole.  The screen draws one character per draw() call: pyte's
own draw() stops at a character it cannot print (wcwidth -1, or 0 and no
combining class) and drops the rest of the text it was handed with it, so a
host that hands it each read whole draws the character after such a one or
not depending on where the read ended (tests/pyte/draw_cut_test.py)."""

import errno
import fcntl
import importlib.metadata
import os
import select
import struct
import sys
import termios

import pyte


class Screen(pyte.Screen):
    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.replies = []

    def draw(self, data):
        for char in data:
            super().draw(char)

    def write_process_input(self, data):
        self.replies.append(data)


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    command = sys.argv[3:]
    screen = Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    print("pyte %s, wcwidth %s, Python %s" % (
        importlib.metadata.version("pyte"), importlib.metadata.version("wcwidth"),
        sys.version.split()[0]), flush=True)

    pid, fd = os.forkpty()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.environ["TERM"] = "linux"
        os.environ["COLUMNS"] = str(columns)
        os.environ["LINES"] = str(rows)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    while True:
        try:
            select.select([fd], [], [])
            data = os.read(fd, 65536)
        except OSError as e:
            if e.errno == errno.EINTR:
                continue
            if e.errno == errno.EIO:  # the command and all on its pty have gone
                break
            raise
        if not data:
            break
        stream.feed(data)
        if screen.replies:
            out = "".join(screen.replies).encode("utf-8")
            screen.replies.clear()
            while out:
                out = out[os.write(fd, out):]
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) & 0xff if os.WIFEXITED(status) else 1)


main()
