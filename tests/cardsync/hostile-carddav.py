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
The server binds a free port and then writes it to PORTFILE.
"""
import hashlib
import html
import http.server
import json
import os
import re
import sys

BOOK = "/u/book/"


def etag_of(data):
    return '"' + hashlib.sha1(data.encode()).hexdigest()[:16] + '"'


class Book:
    def __init__(self, spec_path):
        self.spec_path = spec_path
        with open(spec_path, encoding="utf-8") as spec:
            self.cards = {BOOK + name: data for name, data in json.load(spec)["cards"].items()}

    def faults(self):
        with open(self.spec_path, encoding="utf-8") as spec:
            return json.load(spec).get("faults", {})

    def etag(self, href, faults):
        name = href[len(BOOK):]
        return faults.get("etags", {}).get(name, etag_of(self.cards[href]))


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
        collection = ("<D:response><D:href>%s</D:href><D:propstat><D:prop><D:resourcetype>"
                      "<D:collection/><C:addressbook/></D:resourcetype></D:prop>"
                      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % BOOK)
        parts = [collection]
        if self.headers.get("Depth") == "1":
            parts += [response_xml(href, self.book.etag(href, faults)) for href in self.book.cards]
            parts += [response_xml(href, '"listed"') for href in faults.get("listed", [])]
        self.answer(207, multistatus(parts))

    def do_REPORT(self):
        body = self.body()
        faults = self.book.faults()
        if "sync-collection" in body:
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
        return match is not None and (not present or match != etag_of(self.book.cards[self.path]))

    def do_PUT(self):
        data = self.body()
        if self.precondition_fails():
            return self.answer(412)
        if self.book.faults().get("rewriteOnPut"):
            data = rewritten(data)
        created = self.path not in self.book.cards
        self.book.cards[self.path] = data
        self.answer(201 if created else 204, headers=[("ETag", etag_of(data))])

    def do_DELETE(self):
        if self.path not in self.book.cards:
            return self.answer(404)
        if self.precondition_fails():
            return self.answer(412)
        del self.book.cards[self.path]
        self.answer(204)


def main():
    spec_path, port_path = sys.argv[1], sys.argv[2]
    Handler.book = Book(spec_path)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_path + ".part", "w") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(port_path + ".part", port_path)
    server.serve_forever()


if __name__ == "__main__":
    main()
