# A phone book on the test run's server, in a database of its own, readable by a role that must
# give a password. Source it after lib.sh; make_server_book points PELINTA_DATABASE at the book
# and removes database and role when the test ends.
PASSWORD="Gizli-parola-42"
DATABASE=pelinta_e2e_$$
ROLE=pelinta_e2e_$$

server_sql() { # database, SQL
    psql -X -q -h "$PELINTA_TEST_PGHOST" -U postgres -d "$1" -v ON_ERROR_STOP=1 -c "$2" >/dev/null
}

drop_server_book() {
    server_sql postgres "DROP DATABASE IF EXISTS $DATABASE WITH (FORCE)" || true
    server_sql postgres "DROP ROLE IF EXISTS $ROLE" || true
}

make_server_book() {
    trap 'drop_server_book; cleanup' EXIT
    server_sql postgres "CREATE DATABASE $DATABASE"
    "$PELINTA_TABLE" --database "host=$PELINTA_TEST_PGHOST dbname=$DATABASE user=postgres" create >/dev/null
    server_sql "$DATABASE" "INSERT INTO telefon (ad, soyad, telefon1) VALUES ('Zeynep', 'Arslan', '0212 555 01 02');
        CREATE ROLE $ROLE LOGIN PASSWORD '$PASSWORD' IN ROLE password_users;
        GRANT SELECT, INSERT, UPDATE, DELETE ON telefon TO $ROLE;
        GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO $ROLE"
    export PELINTA_DATABASE="host=$PELINTA_TEST_PGHOST dbname=$DATABASE user=$ROLE"
    unset PGPASSWORD
}

# Fails the test if the password was written anywhere in its home.
password_never_written() {
    if grep -rqs -- "$PASSWORD" "$E2E_HOME"; then
        fail "the password was written: $(grep -rls -- "$PASSWORD" "$E2E_HOME")"
    fi
}
