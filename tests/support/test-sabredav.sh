#!/usr/bin/env bash
# A SabreDAV CardDAV server on a loopback port, for the tests and the benchmarks:
#   test-sabredav.sh DIR PORT USER BOOK...   (the user's password on standard input)
# makes a fresh database in DIR (which must exist) holding USER and one empty address book for
# each BOOK, then runs PHP's web server on 127.0.0.1:PORT serving it, in the foreground, until it
# is sent SIGTERM (which stops PHP's workers too). The address books are
# http://127.0.0.1:PORT/addressbooks/USER/BOOK/.
# PHP_CLI_SERVER_WORKERS=N, when set, has PHP answer N requests at a time. What the server logs
# goes to standard error.
set -euo pipefail
if [ $# -lt 4 ]; then
    echo "usage: $0 DIR PORT USER BOOK... (the password on standard input)" >&2
    exit 2
fi
dir=$1 port=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
database="$dir/sabredav.sqlite"
rm -f "$database"
php "$here/sabredav-server.php" setup "$database" "$@"
# PHP's server would otherwise serve files from the folder it was started in; everything goes to
# the router script, with the database given by its path.
. "$here/php-server.sh"
cd "$dir"
SABREDAV_DATABASE="$database" php_serve "127.0.0.1:$port" "$here/sabredav-server.php"
