#!/usr/bin/env bash
# check_man_page.sh PAGE CATALOGUE [VERSION]: the man page formats without a
# warning, man(1) renders it, its title names the project's VERSION, and it
# lists every error number of the message catalogue with the catalogue's
# own text.
source "$(dirname "$0")/common.sh"
page=$1 catalogue=$2 version=${3:-}
if [[ -n $version ]]; then
  grep -q "^\.TH TETRACHORIC 1 .* \"tetrachoric $version\"" "$page" ||
    fail "the title line of $page does not name tetrachoric $version"
fi
command -v groff >/dev/null || { echo "SKIPPED: groff is not installed"; exit "$skip_status"; }

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about $page: $warnings"
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns about $page: $warnings"
fi

# Plain text on lines long enough that no paragraph is broken or hyphenated:
# each error is then one line, its number followed by the catalogue's text.
text=$(groff -man -Tascii -rLL=2000n -rHY=0 -P-cbou "$page" | tr -s ' ' | sed 's/^ //')
while read -r number message; do
  [[ -z $number || $number == \#* ]] && continue
  grep -Fxq -- "$number $message." <<<"$text" ||
    fail "the man page does not list error $number as \"$number $message.\""
done <"$catalogue"
echo "man page formats and lists the catalogue"
