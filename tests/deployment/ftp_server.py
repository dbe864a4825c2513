# A loopback FTP server for the tests: serves a folder to one account and
# appends every command it receives (never a password) to a log file.
# Prints "PORT <n>" once it listens; exits when its standard input closes
# or after a time limit.
import argparse
import logging
import os
import signal
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, PassiveDTP
from pyftpdlib.servers import ThreadedFTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--root", required=True)
ap.add_argument("--user", default="webuser")
ap.add_argument("--password", default="secret")
ap.add_argument("--log", default="")
ap.add_argument("--limit", type=int, default=600)
ap.add_argument("--port", type=int, default=0, help="the port to listen on (0: any free one)")
ap.add_argument("--log-sessions", action="store_true", help="log each connection's start and end too")
ap.add_argument("--extra-entry", default="", help="a name added to every folder listing")
ap.add_argument("--read-only", default="", help="a folder below the root where nothing may be written")
ap.add_argument("--stop-file", default="", help="the file name whose upload makes the server stop itself")
ap.add_argument("--stop-at", default="",
                help="when the server stops itself (SIGSTOP) during that upload: 'stor' (the command came, "
                     "before it is handled), 'retr' (a download of it was asked for, before it is handled), 'data:N' (N bytes or more were stored) or 'close' (the last byte "
                     "was stored, before the server answers) or 'rnto' (the file was renamed to that name, "
                     "before the server answers)")
ap.add_argument("--receive-buffer", type=int, default=0,
                help="the receive buffer (SO_RCVBUF, bytes) of the data connections, as a controller's small "
                     "TCP stack has: what the server's system takes of an upload before the server reads it")
args = ap.parse_args()

stop_lock = threading.Lock()
stopped_once = [False]


def stop_here(phase):
    """Stops the whole server, once, as a controller that stops answering."""
    with stop_lock:
        if stopped_once[0]:
            return
        stopped_once[0] = True
    if args.log:
        with open(args.log, "a") as f:
            f.write("FTP-STOP %s %s\n" % (phase, args.stop_file))
    # Sent to this thread, so that it stops before it goes on (sent to the
    # process, the signal may be taken by another thread while this one
    # still answers).
    signal.pthread_kill(threading.get_ident(), signal.SIGSTOP)


class WatchedFile:
    """A file being stored whose writes and close may stop the server."""

    def __init__(self, f):
        self._f = f
        self._written = 0

    def write(self, data):
        n = self._f.write(data)
        self._written += len(data)
        if args.stop_at.startswith("data:") and self._written >= int(args.stop_at[5:]):
            stop_here("data")
        return n

    def close(self):
        if args.stop_at == "close" and not self._f.closed:
            stop_here("close")
        return self._f.close()

    def __getattr__(self, name):
        return getattr(self._f, name)

logging.basicConfig(level=logging.ERROR)


class Handler(FTPHandler):
    # Each connection's start and end, by the client's port.
    def on_connect(self):
        self._log_session("FTP-CONNECT")

    def on_disconnect(self):
        self._log_session("FTP-DISCONNECT")

    def _log_session(self, what):
        if args.log and args.log_sessions:
            with open(args.log, "a") as f:
                f.write("%s %s\n" % (what, self.remote_port))

    def pre_process_command(self, line, cmd, arg):
        if args.log:
            shown = "****" if cmd == "PASS" else (arg or "")
            with open(args.log, "a") as f:
                f.write("FTP %s %s\n" % (cmd, shown))
        if cmd == "STOR" and args.stop_at == "stor" and os.path.basename(arg or "") == args.stop_file:
            stop_here("stor")
        if cmd == "RETR" and args.stop_at == "retr" and os.path.basename(arg or "") == args.stop_file:
            stop_here("retr")
        return super().pre_process_command(line, cmd, arg)

    # A rename onto the watched name is carried out; the server stops before
    # it says so.
    def ftp_RNTO(self, path):
        if args.stop_at != "rnto" or os.path.basename(path) != args.stop_file:
            return super().ftp_RNTO(path)
        respond = self.respond

        def stop_then_respond(*a, **kw):
            stop_here("rnto")
            return respond(*a, **kw)

        self.respond = stop_then_respond
        try:
            return super().ftp_RNTO(path)
        finally:
            self.respond = respond

    # The end of every upload, whole or cut short, by the file's own name.
    def on_file_received(self, file):
        self._log_transfer("RECEIVED", file)

    def on_incomplete_file_received(self, file):
        self._log_transfer("INCOMPLETE", file)

    def _log_transfer(self, what, file):
        if args.log:
            with open(args.log, "a") as f:
                f.write("FTP-END %s %s\n" % (what, os.path.basename(file)))


# Listings with the extra entry; files watched for the stop.
class TestFS(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if args.stop_file and "w" in mode and os.path.basename(filename) == args.stop_file:
            return WatchedFile(f)
        return f

    def format_list(self, basedir, listing, ignore_err=True):
        for line in super().format_list(basedir, listing, ignore_err):
            yield line
        if not args.extra_entry:
            return
        yield ("-rw-r--r--   1 owner    group           3 Jan 01  2030 %s\r\n" % args.extra_entry).encode("utf8", self.cmd_channel.unicode_errors)


if args.extra_entry or args.stop_file:
    Handler.abstracted_fs = TestFS


# The listening socket's buffer is set before it listens: the data
# connection takes it over from the start (its window is offered on it).
class SmallBufferPassiveDTP(PassiveDTP):
    def create_socket(self, family, type):
        super().create_socket(family, type)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.receive_buffer)


if args.receive_buffer > 0:
    Handler.passive_dtp = SmallBufferPassiveDTP

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
if args.read_only:
    authorizer.override_perm(args.user, os.path.join(args.root, args.read_only), perm="elr", recursive=True)
Handler.authorizer = authorizer
# A thread for each connection. With one loop for all of them, after a client
# dropped a connection in the middle of an upload, the server sometimes never
# read the commands of the client's next connection (they sat unread in the
# socket until the client gave up).
server = ThreadedFTPServer(("127.0.0.1", args.port), Handler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)


def watch_stdin():
    try:
        sys.stdin.read()
    finally:
        os._exit(0)


threading.Thread(target=watch_stdin, daemon=True).start()
threading.Timer(args.limit, lambda: os._exit(0)).start()
server.serve_forever(timeout=0.5)
