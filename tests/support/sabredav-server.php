<?php
// A SabreDAV CardDAV server for the tests and the benchmarks, on Debian's php-sabre-dav.
//
// Run from the command line, it makes the server's database:
//   php sabredav-server.php setup DATABASE USER BOOK...   (the password on standard input)
// writing a principal for USER, one empty address book for each BOOK, and the password's
// SHA-256 (never the password itself).
// Run as the router of PHP's own web server, it serves that database:
//   SABREDAV_DATABASE=DATABASE php -S 127.0.0.1:PORT sabredav-server.php
// with Basic auth, the principals under /principals/USER and the address books under
// /addressbooks/USER/BOOK/. PHP_CLI_SERVER_WORKERS=N lets PHP answer N requests at a time; the
// database then takes one writer at a time, the others waiting for it.

namespace Sabre\DAV {

    // SabreDAV 1.8 asks mb_detect_encoding whether a card it is sent is UTF-8 or Latin-1, and
    // re-encodes a "Latin-1" card as UTF-8. PHP 8.1 and later name valid UTF-8 text holding "ş",
    // "ı" or "İ" Latin-1 there, so every client's Turkish names would be stored encoded twice (a
    // fault of the library reported upstream, unfixed in Debian's 1.8.12). The library calls the
    // function unqualified from this namespace, so PHP finds this one before the global one: a
    // string that is valid UTF-8 is UTF-8, and only other text is left to PHP's guess.
    function mb_detect_encoding(string $string, array|string|null $encodings = null,
                                bool $strict = false): string|false
    {
        if (\mb_check_encoding($string, 'UTF-8'))
            return 'UTF-8';
        return \mb_detect_encoding($string, $encodings, $strict);
    }

}

namespace {

    require_once 'Sabre/autoload.php';

    // Basic auth against the users table, comparing the password's SHA-256 in constant time.
    class HashedPasswordBackend extends Sabre\DAV\Auth\Backend\AbstractBasic
    {
        public function __construct(private PDO $pdo)
        {
        }

        protected function validateUserPass($username, $password)
        {
            $query = $this->pdo->prepare('SELECT password_sha256 FROM users WHERE username = ?');
            $query->execute([$username]);
            $stored = $query->fetchColumn();
            return is_string($stored) && hash_equals($stored, hash('sha256', $password));
        }
    }

    function openDatabase(string $path): PDO
    {
        $pdo = new PDO('sqlite:' . $path);
        $pdo->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
        // Concurrent workers wait for each other's writes rather than fail with "locked".
        $pdo->exec('PRAGMA busy_timeout = 30000');
        return $pdo;
    }

    function createSchema(PDO $pdo): void
    {
        $pdo->exec(<<<'SQL'
            CREATE TABLE users (username TEXT PRIMARY KEY, password_sha256 TEXT NOT NULL);
            CREATE TABLE principals (id INTEGER PRIMARY KEY ASC, uri TEXT UNIQUE, email TEXT,
                                     displayname TEXT, vcardurl TEXT);
            CREATE TABLE groupmembers (id INTEGER PRIMARY KEY ASC, principal_id INTEGER,
                                       member_id INTEGER, UNIQUE(principal_id, member_id));
            CREATE TABLE addressbooks (id INTEGER PRIMARY KEY ASC, principaluri TEXT,
                                       displayname TEXT, uri TEXT, description TEXT,
                                       ctag INTEGER);
            CREATE TABLE cards (id INTEGER PRIMARY KEY ASC, addressbookid INTEGER,
                                carddata BLOB, uri TEXT, lastmodified INTEGER);
            CREATE INDEX cards_by_book ON cards (addressbookid, uri);
            SQL);
    }

    function setUp(array $arguments): void
    {
        if (count($arguments) < 3) {
            fwrite(STDERR, "usage: php sabredav-server.php setup DATABASE USER BOOK...\n");
            exit(2);
        }
        [$path, $user] = $arguments;
        $password = rtrim((string)stream_get_contents(STDIN), "\r\n");
        $pdo = openDatabase($path);
        createSchema($pdo);
        $principal = 'principals/' . $user;
        $pdo->prepare('INSERT INTO users VALUES (?, ?)')
            ->execute([$user, hash('sha256', $password)]);
        $pdo->prepare('INSERT INTO principals (uri, displayname) VALUES (?, ?)')
            ->execute([$principal, $user]);
        $book = $pdo->prepare('INSERT INTO addressbooks (principaluri, displayname, uri, ctag)
                               VALUES (?, ?, ?, 1)');
        foreach (array_slice($arguments, 2) as $name)
            $book->execute([$principal, $name, $name]);
    }

    function serve(string $path): void
    {
        $pdo = openDatabase($path);
        $principals = new Sabre\DAVACL\PrincipalBackend\PDO($pdo);
        $cards = new Sabre\CardDAV\Backend\PDO($pdo);
        $server = new Sabre\DAV\Server([
            new Sabre\DAVACL\PrincipalCollection($principals),
            new Sabre\CardDAV\AddressBookRoot($principals, $cards),
        ]);
        $server->setBaseUri('/');
        $server->addPlugin(new Sabre\DAV\Auth\Plugin(new HashedPasswordBackend($pdo), 'Pelinta test'));
        $server->addPlugin(new Sabre\CardDAV\Plugin());
        $server->addPlugin(new Sabre\DAVACL\Plugin());
        $server->exec();
    }

    if (PHP_SAPI === 'cli') {
        if (($argv[1] ?? '') !== 'setup') {
            fwrite(STDERR, "usage: php sabredav-server.php setup DATABASE USER BOOK...\n");
            exit(2);
        }
        setUp(array_slice($argv, 2));
    } else {
        serve((string)getenv('SABREDAV_DATABASE'));
    }

}
