# Sourced by the PHP servers' scripts: php_serve ARGS... runs `php -S ARGS...` in the foreground
# until the script is sent SIGTERM, SIGINT or SIGHUP. PHP's workers
# (PHP_CLI_SERVER_WORKERS) outlive a signal to the server itself, so they are stopped by their
# parent's number first.
php_serve() {
    php -S "$@" </dev/null &
    server=$!
    trap 'php_stop; exit 0' TERM INT HUP
    wait "$server"
}

php_stop() {
    pkill -TERM -P "$server" 2>/dev/null || true
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
