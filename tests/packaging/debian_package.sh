# The Debian package that cpack makes: lintian accepts it without an error or a warning, its
# programs are built with Debian's hardening flags, it holds what a desktop needs, names the
# packages it needs to run (the fonts the windows are laid out on among them), and its program
# starts.
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
deb=$(find "$work" -maxdepth 1 -name 'pelinta_*.deb')
[ -n "$deb" ] || fail "cpack made no package: $(cat "$work/cpack.log")"

lintian --fail-on error,warning --display-level '>=warning' "$deb" ||
    fail "lintian rejects $(basename "$deb")"
# Its notes on hardening are informational and pedantic ones, shown only when asked for.
lintian --display-info --pedantic --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
hardening=$(grep -E ': hardening-' "$work/lintian.log" || true)
[ -z "$hardening" ] || fail "lintian: $hardening"

[ "$(dpkg-deb -f "$deb" Package)" = "pelinta" ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libsqlite3-0 libpq5 pxlib1 qt6-qpa-plugins qt6-wayland libcurl4 \
    libxml2 libsecret-1-0 fonts-liberation; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/Pelinta ./usr/bin/pelinta-table \
    ./usr/share/applications/org.pelinta.Pelinta.desktop \
    ./usr/share/metainfo/org.pelinta.Pelinta.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/pelinta.svg \
    ./usr/share/icons/hicolor/256x256/apps/pelinta.png \
    ./usr/share/man/man1/Pelinta.1.gz ./usr/share/doc/pelinta/copyright \
    ./usr/lib/systemd/user/pelinta-sync.timer ./usr/lib/systemd/user/pelinta-sync.service; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

# The packaged, stripped programs have every hardening feature of Debian's own packages.
# Control-flow protection is no default of Debian 12's: its C start-up files are built without,
# so no program there can have it.
dpkg-deb -x "$deb" "$work/root"
hardening-check --nocfprotection "$work/root/usr/bin/Pelinta" "$work/root/usr/bin/pelinta-table" ||
    fail "hardening-check finds a feature missing"

# Every face the windows name comes, through Qt's and fontconfig's substitutions, from a package
# that the package depends on, not from a font that happens to be installed here.
families=$(grep -ho '"[^"]*"</string>' "$SOURCE_DIR"/ui/*.ui | cut -d'"' -f2 | sort -u)
[ -n "$families" ] || fail "no font families found in the windows"
while read -r family; do
    # The program itself stands Liberation Sans in for this bitmap face (TApplication).
    [ "$family" = "MS Sans Serif" ] && family="Liberation Sans"
    file=$(fc-match -f '%{file}' "$family")
    owner=$(dpkg -S "$(readlink -f "$file")" 2>/dev/null | cut -d: -f1 | head -1)
    [ -n "$owner" ] || fail "'$family' is $file, which no package holds"
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$owner" ||
        fail "'$family' comes from $owner ($file), which Depends lacks: $depends"
    [[ $owner == fonts-liberation* ]] || fail "'$family' is no Liberation face: $file"
done <<<"$families"

# The packaged, stripped program makes a phone book with the packaged tool and shows it.
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 700 "$XDG_DATA_HOME/Pelinta" "$XDG_RUNTIME_DIR"
"$work/root/usr/bin/pelinta-table" create >/dev/null
"$work/root/usr/bin/Pelinta" >"$work/pelinta.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the packaged program ended: $(cat "$work/pelinta.log")"
    sleep 0.1
done
[ -n "$window" ] || fail "the packaged program showed no window"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
kill "$pid"
[ "$geometry" = "264x321" ] || fail "the packaged program showed a ${geometry} window, not the main window"
echo "ok"
