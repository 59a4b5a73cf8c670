#!/usr/bin/env bash
# A DAViCal CardDAV server on a loopback port, for the tests and the benchmarks:
#   test-davical.sh PGHOST PORT USER BOOK   (the user's password on standard input)
# makes DAViCal's database "davical" on the PostgreSQL server whose socket directory is PGHOST
# (a private one: the name is fixed by Debian's /etc/davical/config.php, which reaches the
# server through libpq's PGHOST), holding USER and the empty address book BOOK, then runs PHP's
# web server on 127.0.0.1:PORT serving DAViCal, in the foreground, until it is sent SIGTERM.
# The address book is http://127.0.0.1:PORT/caldav.php/USER/BOOK/. What the server logs goes to
# standard error.
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 PGHOST PORT USER BOOK (the password on standard input)" >&2
    exit 2
fi
pghost=$1 port=$2 user=$3 book=$4
IFS= read -r password || true
export PGHOST=$pghost PGUSER=postgres PGOPTIONS='--client-min-messages=warning'
admin=$(head -c 18 /dev/urandom | base64)
# The script leaves a note in a temporary file and prints it; only failure is of interest.
(cd /tmp && /usr/share/davical/dba/create-database.sh davical "$admin" >/dev/null)
# DAViCal's own salted SHA-1 form, so that no password is stored as it is.
salted() {
    PASSWORD=$1 php -r 'require "/usr/share/awl/inc/AWLUtilities.php";
        echo session_salted_sha1(getenv("PASSWORD"));'
}
# The script stores the administrator's password as it is; the account is not used here, so it is
# switched off and its password kept salted.
psql -qXAt -v ON_ERROR_STOP=1 -v user="$user" -v hash="$(salted "$password")" \
    -v admin="$(salted "$admin")" -v book="/$user/$book/" -v home="/$user/" -v name="$book" \
    davical <<'SQL'
UPDATE usr SET active = FALSE, password = :'admin' WHERE user_no = 1;
INSERT INTO usr (user_no, active, email_ok, updated, username, password, fullname, email)
    VALUES (2, TRUE, current_date, current_date, :'user', :'hash', :'user', NULL);
INSERT INTO principal (principal_id, type_id, user_no, displayname, default_privileges)
    VALUES (2, 1, 2, :'user', 0::BIT(24));
INSERT INTO collection (user_no, parent_container, dav_name, dav_etag, dav_displayname,
                        is_calendar, is_addressbook, created, modified, resourcetypes)
    VALUES (2, :'home', :'book', '-1', :'name', FALSE, TRUE, current_timestamp,
            current_timestamp, '<DAV::collection/><urn:ietf:params:xml:ns:carddav:addressbook/>');
SQL
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/php-server.sh"
cd /usr/share/davical/htdocs
php_serve "127.0.0.1:$port" -t /usr/share/davical/htdocs
