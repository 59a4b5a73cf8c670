#!/usr/bin/env python3
"""Writes the vCard and CSV fuzz seeds into corpus-vcard/ and corpus-csv/: contacts as phones and
mail programs write them, in their encodings and line endings, and a few damaged ones. Run by
make-corpus.sh; the seeds are kept in the repository."""
import pathlib
import shutil
import sys

here = pathlib.Path(__file__).resolve().parent
samples = here.parent / "exchange" / "samples"


def crlf(text):
    return text.replace("\n", "\r\n")


def copied(*names):
    """The exchange tests' sample files as seeds: (seed name, sample name) pairs."""
    for seed, sample in names:
        yield seed, (samples / sample).read_bytes()


def vcard_seeds():
    yield from copied(("android-2.1-qp.vcf", "android-2.1.vcf"),
                      ("iphone-3.0.vcf", "iphone-3.0.vcf"),
                      ("thunderbird-4.0.vcf", "thunderbird-4.0.vcf"),
                      ("outlook-2.1-1254.vcf", "outlook-2.1-1254.vcf"))
    # An old Nokia: 2.1 with ISO-8859-9 text, soft line breaks and a folded line.
    yield "nokia-2.1-8859-9.vcf", crlf(
        "BEGIN:VCARD\nVERSION:2.1\n"
        "N;CHARSET=ISO-8859-9;ENCODING=QUOTED-PRINTABLE:=DE=F0=FDk;Ay=FEe=\n =\n"
        "Nur\nTEL;PREF;CELL:+905321112233\nTEL;WORK;VOICE:0212 444 55 66\n"
        "TEL;HOME:02164445566\nEND:VCARD\n").encode("latin-1")
    # Samsung: UTF-8 quoted-printable in FN only, an X- property and a photo.
    yield "samsung-2.1-photo.vcf", crlf(
        "BEGIN:VCARD\nVERSION:2.1\nN:;;;;\n"
        "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96=C4=9Fretmen =C4=B0lkay\n"
        "TEL;CELL:0505 123 45 67\nX-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Hoca\n"
        "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsL\n"
        " DBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\n\n"
        "END:VCARD\n").encode()
    # Several cards in one file, a group prefix, escaped characters, folded lines.
    yield "google-3.0-many.vcf", crlf(
        "BEGIN:VCARD\nVERSION:3.0\nFN:Hakan Ko\u00e7\nN:Ko\u00e7;Hakan;Ali;;\n"
        "TEL;TYPE=CELL:0532 123 45 67\nTEL;TYPE=HOME:0312 123 45 67\n"
        "TEL;TYPE=WORK:0312 765 43 21\nEMAIL;TYPE=INTERNET:hakan@example.com\n"
        "NOTE:Kom\u015fu\\, 2. kat\\; zil \u00e7al\u0131\u015fm\u0131yor\\n\n"
        "END:VCARD\nBEGIN:VCARD\nVERSION:3.0\nFN:Zeynep\nN:;Zeynep;;;\n"
        "item1.TEL:+90 (216) 000 00 00\nitem1.X-ABLabel:Yazl\u0131k\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nFN:\u00c7ok Uzun Soyadl\u0131 Ki\u015fi\n"
        "N:Abdurrahmangazi-Muhammedali-Abd\n ulkadiro\u011flu-Karamahmuto\u011fullar\u0131-"
        "Sar\u0131kam\u0131\u015fl\u0131o\u011flu-Yenikap\u0131l\u0131 Zade;\u00c7ok;;;\n"
        "TEL:1\nEND:VCARD\n").encode()
    # 4.0 with parameters in quotes, a value list and LF line ends.
    yield "apple-4.0.vcf", (
        "BEGIN:VCARD\nVERSION:4.0\nN:\u00d6zt\u00fcrk;Deniz;;Dr.;\nFN:Dr. Deniz \u00d6zt\u00fcrk\n"
        "TEL;VALUE=uri;TYPE=\"voice,cell\";PREF=1:tel:+90-532-000-0000\n"
        "TEL;VALUE=uri;TYPE=work:tel:+90-212-000-0000;ext=12\n"
        "LANG;PREF=1:tr\nREV:20240101T120000Z\nEND:VCARD\n").encode()
    # A card with a byte order mark and blank lines, and one without a name.
    yield "bom-blank-lines.vcf", b"\xef\xbb\xbf\r\n\r\n" + crlf(
        "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nTEL:0555 555 55 55\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:Ali;;;;\nTEL:0212\nEND:VCARD\n").encode()
    # Damaged: no END, a nested BEGIN, a broken quoted-printable escape, an unknown charset.
    yield "no-end.vcf", b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Yar\xc4\xb1m\r\nTEL:1\r\n"
    yield "nested.vcf", b"BEGIN:VCARD\nVERSION:2.1\nBEGIN:VCARD\nN:A;B\nEND:VCARD\nEND:VCARD\n"
    yield "bad-qp.vcf", (b"BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:=G1=C3;x=\r\n"
                         b"\r\nFN;CHARSET=KOI8-R:\xf0\xd2\xc9\r\nEND:VCARD\r\n")
    yield "bad-utf8.vcf", b"BEGIN:VCARD\nVERSION:4.0\nFN:\xff\xfe\xc3(\nEND:VCARD\n"


def csv_seeds():
    yield from copied(("google.csv", "google.csv"), ("outlook-en.csv", "outlook.csv"),
                      ("outlook-tr-1254-semicolon.csv", "outlook-tr.csv"),
                      ("thunderbird-bom.csv", "thunderbird.csv"))
    # Outlook in Turkish saved as UTF-8 with commas, quoted fields spanning lines.
    yield "outlook-tr-utf8.csv", crlf(
        "Unvan,Ad,\u0130kinci Ad,Soyad\u0131,Cep Telefonu,Ev Telefonu,\u0130\u015f Telefonu,Notlar\n"
        ",\u00c7a\u011flar,,Ya\u011f\u0131z,0532 000 00 00,,,\"\u00e7ok sat\u0131rl\u0131\n"
        "not, virg\u00fcll\u00fc\"\n,,,Yaln\u0131zca Soyad,,0312,,\n").encode()
    # Thunderbird without a byte order mark, Windows-1254 text.
    yield "thunderbird-1254.csv", crlf(
        "First Name,Last Name,Display Name,Nickname,Primary Email,Work Phone,Home Phone,"
        "Mobile Number\n\u015eule,G\u00fcl,\u015eule G\u00fcl,,sule@example.com,,0232 1,0535 2\n"
        "\u0130lker,,\u0130lker,,,0212 3,,\n").encode("cp1254")
    # Google's newer layout: labels inside the column names.
    yield "google-new.csv", (
        "First Name,Middle Name,Last Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
        "Phone 2 - Value\nAyla,,Demir,Mobile,+90 532 1 ::: +90 533 2,Home,0312 3\n"
        "\"Uzun \"\"T\u0131rnakl\u0131\"\" Ad\",,,Work,1,,\n").encode()
    # Our own export and a plain spreadsheet with Turkish headers.
    yield "pelinta-export.csv", "AD,SOYAD,TELEFON1,TELEFON2\nAli,Kaya,0212,\nDeniz,Yeni,1,2\n".encode()
    yield "excel-tr-semicolon.csv", crlf(
        "Ad;Soyad;Telefon;Telefon 2\nG\u00fcl;\u00d6z;0 212;\n;;;\n\u0130pek;;;0542\n").encode("cp1254")
    # Damaged: an open quote, a header only, ragged rows, bad UTF-8 after good.
    yield "open-quote.csv", b'First Name,Last Name\n"Ali,Kaya\nVeli,Tan\n'
    yield "header-only.csv", b"First Name;Last Name;Mobile Phone\r\n"
    yield "ragged.csv", b"Ad,Soyad,Telefon\nA\nB,C,D,E,F\n,,\n"
    yield "mixed-bytes.csv", b"Ad,Soyad\n\xc4\xb0smail,I\xfe\xfdk\n"
    yield "no-name-column.csv", b"Foo,Bar\n1,2\n"


def write(directory, seeds):
    directory.mkdir(exist_ok=True)
    for name, data in seeds:
        (directory / name).write_bytes(data)


write(here / "corpus-vcard", vcard_seeds())
write(here / "corpus-csv", csv_seeds())
