# What `cmake --install` puts on a desktop: a menu entry and AppStream metadata that their
# validators accept, the icon at every size of the icon theme and scalable, and man pages that
# render without a warning.
set -euo pipefail
: "${BUILD_DIR:?}" "${SOURCE_DIR:?}"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$staging cmake --install "$BUILD_DIR" --prefix /usr >/dev/null
share=$staging/usr/share
entry=$share/applications/org.pelinta.Pelinta.desktop
metainfo=$share/metainfo/org.pelinta.Pelinta.metainfo.xml

desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
appstreamcli validate-tree --no-net "$staging/usr" || fail "appstreamcli rejects the installed tree"

# The entry starts a program that is installed, with an icon that the theme has.
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$staging/usr/bin/$program" ] || fail "Exec names $program, which is not installed"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ "$(grep -o '<icon type="stock">[^<]*' "$metainfo" | sed 's/.*>//')" = "$icon" ] ||
    fail "the metadata names another icon than the menu entry"

# Each size is a square picture of that size with a see-through background; the larger ones
# show the very pixels of the program's own 32-pixel icon. The @2 folders hold twice the size.
for folder in 16 24 32 48 64 128 256 512 16@2 24@2 32@2 48@2 64@2 128@2 256@2; do
    size=${folder%@2}
    [ "$folder" = "$size" ] || size=$((2 * size))
    png=$share/icons/hicolor/${folder%@2}x${folder}/apps/$icon.png
    [ -f "$png" ] || fail "no ${folder%@2}x${folder} icon"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
    [ "$(convert "$png" -format '%[fx:p{0,0}.a]' info:)" = "0" ] ||
        fail "$png has no transparent corner"
    if [ $((size % 32)) -eq 0 ]; then
        [ "$(convert "$png" -sample 32x32 rgba:- | md5sum)" = \
          "$(convert "$SOURCE_DIR/skins/icon.png" rgba:- | md5sum)" ] || fail "$png is not the program icon"
    fi
done

# The scalable icon, drawn by librsvg at 32 pixels, is the program icon.
svg=$share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "no scalable icon"
rsvg-convert -w 32 -h 32 "$svg" -o "$staging/svg.png" || fail "librsvg cannot draw $svg"
difference=$(compare -metric AE -fuzz 10% "$staging/svg.png" "$SOURCE_DIR/skins/icon.png" null: 2>&1 || true)
[ "$difference" = "0" ] || fail "the scalable icon differs from the program icon in $difference pixels"

# The sync's systemd user units, which systemd itself accepts; nothing enables them.
units=$staging/usr/lib/systemd/user
for unit in pelinta-sync.service pelinta-sync.timer; do
    [ -f "$units/$unit" ] || fail "no $unit"
done
grep -qx "ExecStart=pelinta-table sync" "$units/pelinta-sync.service" ||
    fail "pelinta-sync.service does not run the installed tool"
mkdir -m 700 "$staging/runtime"
# The tool is not installed where systemd looks while the units are only staged.
verify=$(cd "$units" && XDG_RUNTIME_DIR=$staging/runtime systemd-analyze verify --man=no --user \
    ./pelinta-sync.timer ./pelinta-sync.service 2>&1 | grep -v 'pelinta-table is not executable' || true)
[ -z "$verify" ] || fail "systemd-analyze: $verify"
# A user's service manager sees user units only (not the system's network-online.target, say):
# every unit that ours order themselves against or pull in is one it has, or one of ours.
for unit in pelinta-sync.service pelinta-sync.timer; do
    named=$(sed -n 's/^\(After\|Before\|Wants\|Requires\|Requisite\|BindsTo\|PartOf\|WantedBy\)=//p' \
        "$units/$unit")
    for other in $named; do
        [ -f "$units/$other" ] || [ -e "/usr/lib/systemd/user/$other" ] ||
            fail "$unit names $other, which a user's service manager does not have"
    done
done

for page in man1/Pelinta.1.gz man1/pelinta-table.1.gz; do
    file=$share/man/$page
    [ -f "$file" ] || fail "no man page $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
    LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null | grep -q '^NAME' || fail "$page has no NAME section"
done
echo "ok"
