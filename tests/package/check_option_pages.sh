#!/bin/sh
# The installed documents that list the options, against what each program
# itself says in --help:
#   tests/package/check_option_pages.sh BUILD_DIR
# Installs into a scratch prefix, then for every program: its manual page,
# as man formats it, lists in OPTIONS exactly the options --help lists; its
# bash completion, run by bash-completion as a shell would after a dash,
# offers exactly those; and every argument the saver's settings file
# passes is one of the saver's options.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
share=$prefix/share

# The long options a --help lists: "  -h, --help", "      --delay USEC".
help_options() {
    "$prefix/bin/$1" --help | sed -n 's/^  \(-[A-Za-z], \|    \)\(--[a-z0-9-]*\).*/\2/p' | sort -u
}

# The long options a page's OPTIONS section lists as its items.
page_options() {
    MANWIDTH=200 man -l "$1" 2>/dev/null | sed -n '/^OPTIONS/,/^[A-Z]/p' |
        sed -n 's/^       \(-[A-Za-z], \)\{0,1\}\(--[a-z0-9-]*\).*/\2/p' | sort -u
}

# What the completion offers after a lone dash (bash-completion loaded, as
# an interactive shell has it).
completed_options() {
    PATH="$prefix/bin:$PATH" bash -c '
        . /usr/share/bash-completion/bash_completion
        . "$1"
        COMP_WORDS=("$2" -)
        COMP_CWORD=1
        COMP_LINE="$2 -"
        COMP_POINT=${#COMP_LINE}
        function=$(complete -p "$2" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        "$function" "$2" - "$2"
        printf "%s\n" "${COMPREPLY[@]}"' sh "$share/bash-completion/completions/$1" "$1" |
        sed 's/=$//' | grep '^--' | sort -u
}

status=0
compare() {
    if [ "$2" != "$3" ]; then
        echo "$1 differs from --help:" >&2
        printf '%s\n' "$2" >"$work/help" && printf '%s\n' "$3" >"$work/other"
        diff -u "$work/help" "$work/other" >&2 || true
        status=1
    fi
}

for page in man1/shiprain-view.1 man1/shiprain-record.1 man6/shiprain-saver.6 man6/shiprain-term.6; do
    program=$(basename "$page" | sed 's/\.[0-9]$//')
    expected=$(help_options "$program")
    [ -n "$expected" ] || { echo "$program --help lists no option" >&2; exit 1; }
    compare "$program's manual page" "$expected" "$(page_options "$share/man/$page.gz")"
    compare "$program's completion" "$expected" "$(completed_options "$program")"
    echo "$program: $(echo "$expected" | wc -l) options of --help checked"
done

# The launcher and the converter: completions from their own --help.
for program in shiprain shiprain-model; do
    compare "$program's completion" "$(help_options "$program")" "$(completed_options "$program")"
    echo "$program: the completion offers what --help lists"
done

settings=$share/xscreensaver/config/shiprain-saver.xml
saver_options=$(help_options shiprain-saver)
for arg in $(sed -n 's/.*arg\(-set\)\{0,1\}="\(--[a-z0-9-]*\).*/\2/p' "$settings"); do
    echo "$saver_options" | grep -qx -- "$arg" ||
        { echo "the settings file passes $arg, which the saver does not take" >&2; status=1; }
done
widgets=$(grep -c '<number\|<boolean\|<file' "$settings")
[ "$widgets" -ge 5 ] || { echo "the settings file has $widgets widgets" >&2; status=1; }
echo "shiprain-saver.xml: $widgets widgets, each passing an option of the saver"
exit "$status"
