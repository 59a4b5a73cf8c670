#pragma once

// Cards as phones and servers write them, for the tests that change them in place. Lines end
// in CRLF.
#include <string>

inline std::string crlf(const std::string& lfText)
{
    std::string out;
    for (char c : lfText) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// vCard 3.0 as an iPhone writes it: a grouped TEL with its label, three numbers, two e-mails,
// an address, a folded note, a photo, categories and a property of its own.
inline const char* const kRichCard30 = R"(BEGIN:VCARD
VERSION:3.0
PRODID:-//Apple Inc.//iPhone OS 17.0//EN
N:Yılmaz;Ayşe;Nur;Dr.;
FN:Dr. Ayşe Nur Yılmaz
item1.TEL;type=CELL;type=VOICE;type=pref:+90 532 111 22 33
item1.X-ABLabel:_$!<Mobile>!$_
TEL;TYPE=HOME:0212 444 55 66
TEL;TYPE=WORK:0216 777 88 99
EMAIL;TYPE=INTERNET;TYPE=HOME:ayse@example.org
EMAIL;TYPE=INTERNET;TYPE=WORK:ayse.yilmaz@example.com
ADR;TYPE=HOME:;;Bağdat Cad. 12;İstanbul;;34000;Türkiye
NOTE:A long note that is folded over more than one line because it is longer 
 than seventy-five octets\, as phones write them.
PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDA
 sLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/
CATEGORIES:Aile,İş
X-SOCIALPROFILE;type=twitter:x.com/ayse
UID:3f1b-ayse
END:VCARD
)";

// vCard 2.1 with quoted-printable names and a quoted-printable note over two lines.
inline const char* const kCard21 = R"(BEGIN:VCARD
VERSION:2.1
N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=96zt=C3=BCrk;Mehmet;;;
FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Mehmet =C3=96zt=C3=BCrk
TEL;CELL;PREF:05321234567
TEL;HOME:02121234567
TEL;FAX:02129999999
NOTE;ENCODING=QUOTED-PRINTABLE:Birinci sat=C4=B1r=0D=0A=
ikinci sat=C4=B1r
END:VCARD
)";

// vCard 4.0 with numbers as tel: URIs and PREF.
inline const char* const kCard40 = R"(BEGIN:VCARD
VERSION:4.0
UID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1
FN:Can Demir
N;SORT-AS="Demir,Can":Demir;Can;;;
TEL;VALUE=uri;TYPE="voice,work":tel:+90-212-000-0002
TEL;VALUE=uri;TYPE="voice,cell";PREF=1:tel:+90-533-000-0001
EMAIL:can@example.org
END:VCARD
)";

// vCard 3.0 with a full name only and no numbers.
inline const char* const kBareCard30 = R"(BEGIN:VCARD
VERSION:3.0
UID:bare-1
FN:Zeynep Kaya
EMAIL:zeynep@example.org
END:VCARD
)";
