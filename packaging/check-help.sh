#!/usr/bin/env bash
# Checks a folder of help pages: every topic the program can open has its page, and every link of
# every page leads to a page (and anchor) that exists.
#   check-help.sh HELP_FOLDER SOURCE_TREE
set -euo pipefail
help=$1
src=$2
status=0
fail() {
    echo "$*"
    status=1
}

# The topics, as the program's code names them. Each way of opening a topic must still be found:
# when one finds nothing, the code changed and this check must learn the new way.
code=$(find "$src/app" "$src/ui" "$src/setup" "$src/import" -name '*.cpp' -not -path '*/tests/*' -print0 |
    xargs -0 cat)
ways=(
    'ShowHelpTopic(Html)?\("[0-9A-Z]+"\)'            # buttons and windows
    'ConfigFormFrame\([^,]+, *"[^"]*", *"[0-9A-Z]+"' # configuration forms
    '\{u\.[A-Za-z0-9_]+, *"[0-9A-Z]+"\}'             # the main window's Help menu
    'HelpFilePath\(\),\s*[0-9]+\)'                   # message boxes with a Help button
)
topics=()
for way in "${ways[@]}"; do
    found=$(grep -Pzo "$way" <<<"$code" | tr '\0' '\n' | grep -Po '"?[0-9A-Z]{5,6}"?\)?\}?$' | tr -d '")}' || true)
    [ -n "$found" ] || fail "no help topic opened as /$way/ was found in $src"
    mapfile -t -O "${#topics[@]}" topics <<<"$found"
done
for topic in $(printf '%s\n' "${topics[@]}" | sort -u); do
    [ -f "$help/$topic.html" ] || fail "help topic $topic has no page $help/$topic.html"
done

# Links: relative ones lead to a file of the folder, a fragment to an id of its page.
for page in "$help"/*.html; do
    name=$(basename "$page")
    while IFS= read -r link; do
        case "$link" in
        http://* | https://* | mailto:*) continue ;;
        esac
        file=${link%%#*}
        [ -n "$file" ] || file=$name
        if [ ! -f "$help/$file" ]; then
            fail "$name links to $link: no file $help/$file"
            continue
        fi
        if [ "$link" != "${link#*#}" ]; then
            anchor=${link#*#}
            grep -q "id=\"$anchor\"" "$help/$file" || fail "$name links to $link: $file has no id \"$anchor\""
        fi
    done < <(grep -Po '(href|src)="\K[^"]*' "$page" || true)
done
[ "$status" = 0 ] && echo "$(printf '%s\n' "${topics[@]}" | sort -u | wc -l) topics and the links of $(ls "$help"/*.html | wc -l) pages checked"
exit "$status"
