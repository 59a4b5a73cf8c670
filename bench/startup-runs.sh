# The part that bench/startup.sh (X11) and bench/startup-wayland.sh share: Pelinta on phone books
# of 1,000 and 1,000,000 entries against a bare Qt window, started by the caller's
# one_start ("milliseconds resident-kB" for one start of a command), and the report of medians.
# Source it with $build, $runs, $tables and $home set, then call run_and_report.

# The programs take turns, run after run, so that a slow spell of the machine falls on all of them
# alike. Each line of a program's record is "milliseconds resident-kB".
run_programs() {
    sizes=()
    for size in 1000 1000000; do
        [ -e "$tables/$size/telefon.db" ] || { echo "no table of $size entries in $tables" >&2; continue; }
        mkdir -p "$home/$size"
        ln -sfn "$tables/$size" "$home/$size/Pelinta"
        sizes+=("$size")
    done
    for _ in $(seq "$runs"); do
        one_start "$build/bench/bare-window" >>"$home/bare.times"
        for size in "${sizes[@]}"; do
            XDG_DATA_HOME=$home/$size one_start "$build/app/Pelinta" >>"$home/$size.times"
        done
    done
}

# The median start-up time in a program's record and the resident memory of that start: "ms kB".
median() {
    sort -n "$1" |
        awk '{ ms[NR] = $1; rss[NR] = $2 } END { i = int((NR + 1) / 2); print ms[i], rss[i] }'
}

# One program's median set against the bare window's.
report() {
    local label=$1 ms rss
    read -r ms rss < <(median "$2")
    awk -v label="$label" -v ms="$ms" -v rss="$rss" -v bare="$bare_ms" -v bare_rss="$bare_rss" '
        BEGIN {
            printf "%-28s median %4d ms   resident %6.1f MB   %.2f times, %+.1f MB\n",
                label, ms, rss / 1024, ms / bare, (rss - bare_rss) / 1024
        }'
}

run_and_report() {
    run_programs
    read -r bare_ms bare_rss < <(median "$home/bare.times")
    report "bare Qt window" "$home/bare.times"
    for size in "${sizes[@]}"; do
        report "Pelinta, $size entries" "$home/$size.times"
    done
}
