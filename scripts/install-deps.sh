#!/usr/bin/env bash
# Installs the Debian packages Pelinta needs to build, run and test, skipping those already
# present. Uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev libsqlite3-dev libicu-dev sqlite3
    postgresql libpq-dev openssl ca-certificates pgbouncer
    libgtest-dev libgmock-dev libbenchmark-dev
    pxlib-dev libcsv-dev python3-vobject
    fonts-liberation fonts-dejavu-core
    xvfb xauth xdotool imagemagick libxcb1-dev
    qt6-wayland libwayland-dev weston stress-ng
    appstream desktop-file-utils librsvg2-bin man-db dpkg-dev lintian devscripts
    at-spi2-core dbus python3-pyatspi systemd
    libcurl4-openssl-dev libxml2-dev libsecret-1-dev radicale vdirsyncer
    gnome-keyring libsecret-tools
    xandikos php-cli php-sqlite3 php-mbstring php-xml php-sabre-dav procps
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
# Another install may hold dpkg's lock (an unattended upgrade, a second terminal): wait for it
# rather than fail. apt-get install waits by itself; apt-get update does not wait for the lock on
# the package lists, so it is tried again while another program holds that.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
update_package_lists() {
    local output
    for _ in $(seq 120); do
        if output=$($sudo apt-get "${wait_for_lock[@]}" update -qq 2>&1); then
            return 0
        fi
        grep -q 'Could not get lock' <<<"$output" || { echo "$output" >&2; return 1; }
        sleep 5
    done
    echo "$output" >&2
    return 1
}
update_package_lists
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_for_lock[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
