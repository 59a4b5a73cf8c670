#!/usr/bin/python3
"""A small CardDAV server on loopback that answers as a faulty or hostile server would, for the
sync's tests. One address book, /u/book/, held in memory; any user name and password pass.

    hostile-carddav.py SPEC PORTFILE

SPEC is a JSON file {"cards": {"ali.vcf": "BEGIN:VCARD...", ...}, "faults": {...}}. The cards are
read once at the start; the faults are read again for every request, so that a test can mend
the server between two syncs:
    "etags":          {"ali.vcf": "\"x\ny\""}   the ETag the server gives the card instead of its own
    "listed":         ["/u/other/x.vcf", ...]   more hrefs in the listing, with an ETag each
    "multigetExtra":  [{"href": ..., "data": ...}, ...]  answered in every multiget as well
    "rewriteOnPut":   true    a card put is stored rewritten, as some servers do: REV added,
                              parameter names and types in upper case, so with an ETag of its own
    "busy":           {"status": 503, "count": 2, "retryAfter": "1", "after": 0}  `count` PUTs
                              and DELETEs, after the first `after`, are answered `status`, with
                              Retry-After when given
    "slowWrites":     0.2     seconds each PUT and DELETE takes, so that a client's overlap shows
    "reports":        ["C:addressbook-multiget"]  the reports the address book lists as supported
                              (D: for DAV:, C: for CardDAV); without it, no list is given
    "plainCollection": true   the address book's URL answers as a collection of no other kind
    "secondActor":    {"ali.vcf": {"data": "BEGIN:VCARD..."} | {"touch": true} | {"delete": true}}
                              just before the first PUT or DELETE of the card with If-Match is
                              taken, another client changes it (new text), stores it again with
                              the same text (a new ETag only), or deletes it; once per card
Every PUT and DELETE is noted in PORTFILE.writes, a line
"METHOD PATH PRECONDITION ARRIVED ANSWERED INFLIGHT STATUS SECONDS" each: the precondition header
("If-None-Match", "If-Match" or "-"), when it arrived and was answered as numbers of one count of
arrivals and answers, how many PUTs and DELETEs the server was handling when it arrived (itself
included), and the time it arrived. Every sync-collection REPORT is noted in PORTFILE.reports, a
line each. The server binds a free port and then writes it to PORTFILE.
"""
import hashlib
import html
import http.server
import json
import os
import re
import sys
import threading
import time

BOOK = "/u/book/"


def etag_of(data):
    return '"' + hashlib.sha1(data.encode()).hexdigest()[:16] + '"'


class Book:
    def __init__(self, spec_path, writes_path):
        self.spec_path = spec_path
        self.writes_path = writes_path
        with open(spec_path, encoding="utf-8") as spec:
            self.cards = {BOOK + name: data for name, data in json.load(spec)["cards"].items()}
        self.lock = threading.Lock()
        self.in_flight = 0
        self.writes_seen = 0
        self.events = 0
        self.generation = {}  # href -> times stored again with the same text
        self.acted = set()

    def current_etag(self, href):
        return etag_of(self.cards[href] + "\n" * self.generation.get(href, 0))

    def faults(self):
        with open(self.spec_path, encoding="utf-8") as spec:
            return json.load(spec).get("faults", {})

    def etag(self, href, faults):
        name = href[len(BOOK):]
        return faults.get("etags", {}).get(name, self.current_etag(href))


def response_xml(href, etag, data=None):
    prop = "<D:getetag>%s</D:getetag><D:resourcetype/>" % html.escape(etag)
    if data is not None:
        prop += "<C:address-data>%s</C:address-data>" % html.escape(data, quote=False)
    return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
            % (html.escape(href), prop))


def multistatus(parts):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">'
            + "".join(parts) + "</D:multistatus>")


def rewritten(card):
    """The card as a server that normalizes what it stores keeps it."""
    lines = []
    for line in card.split("\r\n"):
        head, colon, value = line.partition(":")
        if colon and not line.startswith((" ", "\t")):
            line = head.upper() + ":" + value
        if line == "END:VCARD":
            lines.append("REV:20270103T120000Z")
        lines.append(line)
    return "\r\n".join(lines)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    book = None

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length).decode("utf-8", "replace")

    def answer(self, status, text="", headers=()):
        data = text.encode("utf-8")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if text:
            self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_PROPFIND(self):
        self.body()
        faults = self.book.faults()
        if self.path != BOOK:
            if self.path not in self.book.cards:
                return self.answer(404)
            return self.answer(207, multistatus(
                [response_xml(self.path, self.book.etag(self.path, faults))]))
        reports = ""
        if "reports" in faults:
            reports = "<D:supported-report-set>%s</D:supported-report-set>" % "".join(
                "<D:supported-report><D:report><%s/></D:report></D:supported-report>" % name
                for name in faults["reports"])
        kind = "<D:collection/>" if faults.get("plainCollection") else \
            "<D:collection/><C:addressbook/>"
        collection = ("<D:response><D:href>%s</D:href><D:propstat><D:prop><D:resourcetype>"
                      "%s</D:resourcetype>%s</D:prop>"
                      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                      % (BOOK, kind, reports))
        parts = [collection]
        if self.headers.get("Depth") == "1":
            parts += [response_xml(href, self.book.etag(href, faults)) for href in self.book.cards]
            parts += [response_xml(href, '"listed"') for href in faults.get("listed", [])]
        self.answer(207, multistatus(parts))

    def do_REPORT(self):
        body = self.body()
        faults = self.book.faults()
        if "sync-collection" in body:
            with open(self.reports_path, "a", encoding="utf-8") as log:
                log.write("sync-collection\n")
            return self.answer(403)
        parts = []
        for href in re.findall(r"<D:href>(.*?)</D:href>", body):
            href = html.unescape(href)
            if href in self.book.cards:
                parts.append(response_xml(href, self.book.etag(href, faults),
                                          self.book.cards[href]))
        for extra in faults.get("multigetExtra", []):
            parts.append(response_xml(extra["href"], etag_of(extra["data"]), extra["data"]))
        self.answer(207, multistatus(parts))

    def precondition_fails(self):
        present = self.path in self.book.cards
        if self.headers.get("If-None-Match") == "*" and present:
            return True
        match = self.headers.get("If-Match")
        return match is not None and (not present or match != self.book.current_etag(self.path))

    def act_as_second_client(self, faults):
        name = self.path[len(BOOK):]
        act = faults.get("secondActor", {}).get(name)
        if act is None or self.headers.get("If-Match") is None or name in self.book.acted:
            return
        self.book.acted.add(name)
        if act.get("delete"):
            self.book.cards.pop(self.path, None)
        elif act.get("touch"):
            self.book.generation[self.path] = self.book.generation.get(self.path, 0) + 1
        else:
            self.book.cards[self.path] = act["data"]
            self.book.generation.pop(self.path, None)

    def busy_answer(self, faults):
        busy = faults.get("busy")
        self.book.writes_seen += 1
        after = busy.get("after", 0) if busy else 0
        if not busy or not after < self.book.writes_seen <= after + busy.get("count", 0):
            return None
        headers = [("Retry-After", busy["retryAfter"])] if "retryAfter" in busy else []
        return busy["status"], headers

    def write(self, store):
        """A PUT or DELETE: noted, slowed, made busy or raced as the faults say, then `store`."""
        data = self.body()
        faults = self.book.faults()
        arrived_at = time.time()
        condition = ("If-None-Match" if self.headers.get("If-None-Match") else
                     "If-Match" if self.headers.get("If-Match") else "-")
        with self.book.lock:
            self.book.in_flight += 1
            in_flight = self.book.in_flight
            self.book.events += 1
            arrived = self.book.events
        try:
            time.sleep(faults.get("slowWrites", 0))
            with self.book.lock:
                busy = self.busy_answer(faults)
                if busy:
                    status, headers = busy
                else:
                    self.act_as_second_client(faults)
                    status, headers = store(data, faults)
                self.book.in_flight -= 1
                self.book.events += 1
                with open(self.book.writes_path, "a", encoding="utf-8") as log:
                    log.write("%s %s %s %d %d %d %d %.3f\n" % (
                        self.command, self.path, condition, arrived, self.book.events,
                        in_flight, status, arrived_at))
        except BaseException:
            with self.book.lock:
                self.book.in_flight -= 1
            raise
        self.answer(status, headers=headers)

    def store_put(self, data, faults):
        if self.precondition_fails():
            return 412, []
        if faults.get("rewriteOnPut"):
            data = rewritten(data)
        created = self.path not in self.book.cards
        self.book.cards[self.path] = data
        self.book.generation.pop(self.path, None)
        return (201 if created else 204), [("ETag", self.book.current_etag(self.path))]

    def store_delete(self, data, faults):
        if self.path not in self.book.cards:
            return 404, []
        if self.precondition_fails():
            return 412, []
        del self.book.cards[self.path]
        return 204, []

    def do_PUT(self):
        self.write(self.store_put)

    def do_DELETE(self):
        self.write(self.store_delete)


def main():
    spec_path, port_path = sys.argv[1], sys.argv[2]
    Handler.book = Book(spec_path, port_path + ".writes")
    Handler.reports_path = port_path + ".reports"
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_path + ".part", "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(port_path + ".part", port_path)
    server.serve_forever()


if __name__ == "__main__":
    main()
