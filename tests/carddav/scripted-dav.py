#!/usr/bin/python3
"""A WebDAV server on loopback that answers each request as a test scripts it, and notes every
request it gets, for tests of how a client follows redirects and answers.

    scripted-dav.py SCRIPT PORTFILE LOGFILE

SCRIPT is a JSON file, read again for every request (the test writes it once it knows the
port): {"METHOD /path": {"status": 301, "headers": {"Location": "/x"}, "body": "..."}, ...}.
An answer with "trickle": N sends its body N bytes a second, as a server that stalls a client;
one with "cut": true announces its whole body but sends the first half and closes the connection.
A request it does not name is answered 404. Each request appends a line "METHOD /path AUTH" to
LOGFILE, AUTH being "password" when the request carried an Authorization header, else "none".
The server binds a free port on 127.0.0.1 and then writes it to PORTFILE.
"""
import http.server
import json
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    script_path = None
    log_path = None

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        auth = "password" if self.headers.get("Authorization") else "none"
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write("%s %s %s\n" % (self.command, self.path, auth))
        try:
            with open(self.script_path, encoding="utf-8") as script:
                answers = json.load(script)
        except FileNotFoundError:
            answers = {}
        answer = answers.get(self.command + " " + self.path, {"status": 404})
        data = answer.get("body", "").encode("utf-8")
        self.send_response(answer["status"])
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        if data:
            self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if answer.get("cut"):
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        trickle = answer.get("trickle")
        if not trickle:
            self.wfile.write(data)
            return
        for start in range(0, len(data), trickle):
            try:
                self.wfile.write(data[start:start + trickle])
                self.wfile.flush()
            except OSError:
                return
            time.sleep(1)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = handle_any


def main():
    Handler.script_path, port_path, Handler.log_path = sys.argv[1], sys.argv[2], sys.argv[3]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_path + ".part", "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(port_path + ".part", port_path)
    server.serve_forever()


if __name__ == "__main__":
    main()
