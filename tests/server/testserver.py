#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Local HTTP(S) server for the tests: canned pages, errors, redirects and slow or hostile answers.

Usage: testserver.py --port 0 [--tls CERT KEY] --root DIR [--max-seconds 600]

Prints "PORT <n>" as its first stdout line, then serves until it is killed, its stdin closes
(the test that started it is gone) or --max-seconds have passed. Standard library only.

Routes:
  /page/<name>[?type=T]          the file DIR/<name>, content type T or guessed from the name
  /text?body=B&type=T&charset=C  echoes B (encoded in C, default UTF-8) as T (default text/plain);
                                 with &gzip=1 it is sent gzip-compressed
  /slow?seconds=S&body=...       like /text, after waiting S seconds
  /status/<code>                 that status with a small HTML error page
  /redirect/<n>                  n redirects, then a page saying "redirect landed"
  /redirect-to?url=U             one redirect to U, whatever it is
  /loop                          redirects to itself forever
  /hang                          reads the request and never answers
  /drip?bytes=N                  headers, then one body byte per second
  /big?mb=N                      N MiB (at most 1024) of HTML filler, streamed
  /gzipbomb                      about 1 MiB of gzip that inflates to 1 GiB of spaces
  /binary, /png                  random bytes as application/octet-stream; a 1x1 image/png
  /empty                         200 with an empty body
  /latin1                        an ISO-8859-1 page
  /json, /rss                    a JSON answer; an RSS feed with escaped HTML in its description
  /count/<name>[?body=...]       counts a hit on <name>, then answers like /text
  /hits/<name>                   the number of hits counted on <name>, as text/plain
  /flaky/<name>?fails=N&body=... counts a hit on <name>; the first N hits get 503, later ones
                                 an answer like /text
  /together/<name>?seconds=S&... like /slow, counting how many requests for <name> wait at once
  /peak/<name>                   the most requests for <name> that waited at once, as text/plain
  /headers?kb=N[&one=1]          N KiB of headers (lines of 1 KiB, or one header) before a small page
"""

import argparse
import gzip
import mimetypes
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MIB = 1024 * 1024
ERROR_PAGE = "<html><head><title>{code}</title></head><body><h1>ERROR PAGE {code}</h1>" \
             "<p>Center School 2 Hour Delay</p></body></html>"
LATIN1_PAGE = "<html><head><title>Avis</title></head><body><p>Écoles fermées ß</p></body></html>"
JSON_BODY = '{"status": "closed", "message": "Center School 2 Hour Delay", "note": "Écoles fermées"}'
RSS_BODY = """<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>District news</title><link>http://127.0.0.1/</link>
<description>Announcements</description>
<item><title>Weather notice</title>
<description>&lt;p&gt;&lt;b&gt;Center School&lt;/b&gt; 2 Hour Delay&lt;/p&gt;</description></item>
</channel></rss>
"""

deadline = 0.0
hits = {}
hits_lock = threading.Lock()
waiting = {}  # requests for a name of /together that are waiting now
peaks = {}    # the most that waited at once
bomb_lock = threading.Lock()
bomb = None


def gzip_bomb():
    """1 GiB of spaces as gzip, built once: one deflate block that a full flush makes repeatable."""
    global bomb
    with bomb_lock:
        if bomb is None:
            chunk = b" " * MIB
            count = 1024
            deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
            deflater.compress(chunk)
            deflater.flush(zlib.Z_FULL_FLUSH)
            # After a full flush the compressor starts afresh, so every later MiB encodes the same.
            block = deflater.compress(chunk) + deflater.flush(zlib.Z_FULL_FLUSH)
            final = deflater.flush(zlib.Z_FINISH)
            crc = 0
            for _ in range(count):
                crc = zlib.crc32(chunk, crc)
            header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff"
            bomb = header + block * count + final + struct.pack("<II", crc, (count * MIB) & 0xFFFFFFFF)
        return bomb


def tiny_png():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00")) \
        + chunk(b"IEND", b"")


def int_param(query, name, default, low, high):
    try:
        value = int(query.get(name, [str(default)])[0])
    except ValueError:
        value = default
    return max(low, min(high, value))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BelfrostTestServer/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def send_body(self, code, body, content_type="text/html; charset=utf-8", headers=()):
        self.send_response(code)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def redirect(self, location):
        self.send_body(302, b"<html><body>moved</body></html>", headers=[("Location", location)])

    def text_answer(self, query, default_body=""):
        body = query.get("body", [default_body])[0]
        content_type = query.get("type", ["text/plain"])[0]
        charset = query.get("charset", [""])[0]
        try:
            data = body.encode(charset or "utf-8", errors="replace")
        except LookupError:
            data = body.encode("utf-8")
        if charset:
            content_type += "; charset=" + charset
        headers = []
        if query.get("gzip", ["0"])[0] == "1":
            data = gzip.compress(data)
            headers.append(("Content-Encoding", "gzip"))
        self.send_body(200, data, content_type, headers)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parts.path)
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        segments = path.strip("/").split("/", 1)
        route, rest = segments[0], (segments[1] if len(segments) > 1 else "")
        try:
            self.dispatch(route, rest, query)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def dispatch(self, route, rest, query):
        if route == "page":
            self.serve_file(rest, query)
        elif route == "text":
            self.text_answer(query)
        elif route == "slow":
            try:
                seconds = max(0.0, min(60.0, float(query.get("seconds", ["1"])[0])))
            except ValueError:
                seconds = 1.0
            time.sleep(min(seconds, max(0.0, deadline - time.time())))
            self.text_answer(query, "slow answer")
        elif route == "status":
            code = int_param({"c": [rest]}, "c", 500, 100, 599)
            if code < 200 or code in (204, 304):
                self.send_response(code)
                self.end_headers()
            else:
                self.send_body(code, ERROR_PAGE.format(code=code).encode())
        elif route == "redirect":
            remaining = int_param({"n": [rest]}, "n", 0, 0, 1000)
            if remaining > 0:
                self.redirect("/redirect/%d" % (remaining - 1))
            else:
                self.send_body(200, b"<html><body><p>redirect landed</p></body></html>")
        elif route == "redirect-to":
            self.redirect(query.get("url", ["/"])[0])
        elif route == "loop":
            self.redirect("/loop")
        elif route == "hang":
            self.hang()
        elif route == "drip":
            self.drip(int_param(query, "bytes", 30, 1, 3600))
        elif route == "big":
            self.big(int_param(query, "mb", 1, 1, 1024))
        elif route == "gzipbomb":
            self.send_body(200, gzip_bomb(), headers=[("Content-Encoding", "gzip")])
        elif route == "binary":
            self.send_body(200, os.urandom(4096), "application/octet-stream")
        elif route == "png":
            self.send_body(200, tiny_png(), "image/png")
        elif route == "empty":
            self.send_body(200, b"")
        elif route == "latin1":
            self.send_body(200, LATIN1_PAGE.encode("latin-1"), "text/html; charset=ISO-8859-1")
        elif route == "json":
            self.send_body(200, JSON_BODY.encode(), "application/json")
        elif route == "rss":
            self.send_body(200, RSS_BODY.encode(), "application/rss+xml; charset=utf-8")
        elif route == "count":
            with hits_lock:
                hits[rest] = hits.get(rest, 0) + 1
                count = hits[rest]
            self.text_answer(query, "count %s %d" % (rest, count))
        elif route == "flaky":
            with hits_lock:
                hits[rest] = hits.get(rest, 0) + 1
                count = hits[rest]
            if count <= int_param(query, "fails", 1, 0, 1000):
                self.send_body(503, ERROR_PAGE.format(code=503).encode())
            else:
                self.text_answer(query, "flaky %s %d" % (rest, count))
        elif route == "together":
            with hits_lock:
                waiting[rest] = waiting.get(rest, 0) + 1
                peaks[rest] = max(peaks.get(rest, 0), waiting[rest])
            try:
                seconds = max(0.0, min(60.0, float(query.get("seconds", ["1"])[0])))
            except ValueError:
                seconds = 1.0
            time.sleep(min(seconds, max(0.0, deadline - time.time())))
            with hits_lock:
                waiting[rest] -= 1
            self.text_answer(query, "together %s" % rest)
        elif route == "peak":
            with hits_lock:
                count = peaks.get(rest, 0)
            self.send_body(200, str(count).encode(), "text/plain")
        elif route == "headers":
            kib = int_param(query, "kb", 300, 1, 4096)
            if query.get("one", ["0"])[0] == "1":
                filler = [("X-Filler", "a" * (1024 * kib))]
            else:
                filler = [("X-Filler-%d" % i, "a" * 1010) for i in range(kib)]
            self.send_body(200, b"<html><body><p>Center School Closed</p></body></html>", headers=filler)
        elif route == "hits":
            with hits_lock:
                count = hits.get(rest, 0)
            self.send_body(200, str(count).encode(), "text/plain")
        else:
            self.send_body(404, b"<html><body>no such route</body></html>")

    def serve_file(self, name, query):
        root = self.server.root
        target = os.path.realpath(os.path.join(root, name))
        if not name or not target.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(target):
            self.send_body(404, b"<html><body>no such page</body></html>")
            return
        with open(target, "rb") as f:
            data = f.read()
        content_type = query.get("type", [""])[0] or mimetypes.guess_type(name)[0] or "application/octet-stream"
        self.send_body(200, data, content_type)

    def client_gone(self, timeout):
        readable, _, _ = select.select([self.connection], [], [], timeout)
        if not readable:
            return False
        try:
            return self.connection.recv(1) == b""
        except (OSError, ssl.SSLError):
            return True

    def hang(self):
        while time.time() < deadline and not self.client_gone(0.5):
            pass
        self.close_connection = True

    def drip(self, count):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(count))
        self.end_headers()
        self.wfile.flush()
        for _ in range(count):
            if time.time() >= deadline or self.client_gone(1.0):
                break
            self.wfile.write(b".")
            self.wfile.flush()
        self.close_connection = True

    def big(self, mib):
        line = b"<p>filler filler filler filler filler filler filler filler filler filler filler.</p>\n"
        block = (line * (64 * 1024 // len(line) + 1))[:64 * 1024]
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(mib * MIB))
        self.end_headers()
        for _ in range(mib * MIB // len(block)):
            self.wfile.write(block)
        self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64  # many clients connect at once in some tests

    def handle_error(self, request, client_address):
        # Clients that give up mid-answer or refuse the certificate are the point of many tests.
        kind = sys.exc_info()[0]
        if kind is not None and issubclass(kind, (OSError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


def exit_when_stdin_closes():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except (OSError, ValueError):
        pass
    os._exit(0)


def exit_at_deadline():
    time.sleep(max(0.0, deadline - time.time()))
    os._exit(0)


def main():
    global deadline
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--root", default=os.getcwd())
    parser.add_argument("--max-seconds", type=float, default=600.0)
    args = parser.parse_args()
    deadline = time.time() + args.max_seconds

    server = Server((args.host, args.port), Handler)
    server.root = os.path.abspath(args.root)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        # The handshake then happens in the handler thread, so a silent client cannot stall accept().
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    threading.Thread(target=exit_at_deadline, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
