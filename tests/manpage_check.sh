#!/usr/bin/env bash
# manpage_check.sh LEVELCTL LEVEL_CONSOLE DATA_DIR: the man pages and the bash
# completion hold every command and long option that the programs' help
# lists, and nothing they do not know, so that neither changes alone.
# The help is read without knowing its layout: an option is any --word in it,
# and a command is a word of `levelctl --help` that `levelctl WORD --help`
# answers with a help of its own (`levelctl help` is --help).
set -euo pipefail
levelctl=$1
console=$2
data=$3
export LC_ALL=C.UTF-8
failed=0
fail() { echo "manpage_check: $*"; failed=1; }
long_options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u || true; }
# has SET WORD: WORD is a line of SET
has() { grep -qxF -- "$2" <<<"$1"; }

# A man page as "ENTRY<TAB>text" lines: ENTRY is the command whose entry in
# COMMANDS the line belongs to, "-" elsewhere. Roff's \- is a dash.
man_lines() {
  awk '
    { line = $0
      gsub(/\\-/, "-", line); gsub(/\\f[BIRP]/, "", line); gsub(/\\\(../, "", line); gsub(/\\&/, "", line)
      gsub(/"/, "", line); sub(/^\.[A-Z]+ */, "", line) }
    /^\.SH/ { section = line; entry = "-"; next }
    /^\.TP/ { tag = (section == "COMMANDS"); next }
    /^\.PP/ { entry = "-"; next }
    tag { split(line, w, " "); entry = w[1]; tag = 0 }
    { print entry "\t" line }' "$1"
}
entry_text() { awk -F'\t' -v e="$2" '$1 == e { print $2 }' <<<"$1"; }

version=$("$levelctl" --version | sed -n '1s/^levelctl //p')
for page in levelctl level-console; do
  grep -q "^\.TH .*\"level-console $version\"" "$data/$page.1" || fail "$page.1: its .TH line does not name level-console $version"
done

# ---- levelctl
top=$("$levelctl" --help)
export top
mapfile -t commands < <(grep -o '[a-z][a-zA-Z]*' <<<"$top" | sort -u | grep -vx help | xargs -P 8 -n 1 bash -c \
  'help=$("$0" "$1" --help 2>/dev/null) && [ "$help" != "$top" ] && echo "$1"' "$levelctl" | sort)
[ ${#commands[@]} -ge 2 ] || fail "found only ${commands[*]:-no} command(s) in levelctl --help"

declare -A options
every=$(long_options <<<"$top")
common=
for c in "${commands[@]}"; do
  options[$c]=$("$levelctl" "$c" --help | long_options)
  every=$(printf '%s\n%s\n' "$every" "${options[$c]}" | sort -u)
  if [ -z "$common" ]; then common=${options[$c]}; else common=$(comm -12 <(echo "$common") <(echo "${options[$c]}")); fi
done

page=$(man_lines "$data/levelctl.1")
entries=$(cut -f1 <<<"$page" | grep -vx -- - | sort -u)
for c in "${commands[@]}"; do
  has "$entries" "$c" || { fail "levelctl.1 has no entry for the command $c"; continue; }
  documented=$(entry_text "$page" "$c" | long_options)
  # What every command's help shows is said once for all of them.
  for o in $(comm -23 <(echo "${options[$c]}") <(echo "$common")); do
    has "$documented" "$o" || fail "levelctl.1: $c's entry lacks $o, which levelctl $c --help lists"
  done
done
for o in $common; do
  has "$(cut -f2 <<<"$page" | long_options)" "$o" || fail "levelctl.1 does not mention $o"
done
for e in $entries; do
  printf '%s\n' "${commands[@]}" | grep -qxF -- "$e" || fail "levelctl.1 has an entry for $e, which levelctl does not know"
done
for o in $(cut -f2 <<<"$page" | long_options); do
  has "$every" "$o" || fail "levelctl.1 names $o, which no levelctl help lists"
done

# The completion, as bash runs it: COMP_WORDS are the words typed so far.
completion=$data/levelctl.bash-completion
offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _levelctl; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" levelctl "$@" | sort -u
}
offered=$(offers "")
for c in "${commands[@]}"; do
  has "$offered" "$c" || fail "the completion does not offer the command $c"
done
all_offered=$offered
for c in "${commands[@]}"; do
  offered=$(offers "$c" --)
  all_offered=$(printf '%s\n%s\n' "$all_offered" "$offered" | sort -u)
  for o in $(comm -23 <(echo "${options[$c]}") <(echo "$common")); do
    has "$offered" "$o" || fail "the completion does not offer $o after levelctl $c"
  done
  for o in $offered; do
    has "$every" "$o" || fail "the completion offers $o after levelctl $c, which no levelctl help lists"
  done
done
for o in $common; do
  has "$all_offered" "$o" || fail "the completion offers $o for no command"
done

# ---- level-console: its --help in the page; the page's options in --help-all.
page=$(man_lines "$data/level-console.1" | cut -f2 | long_options)
for o in $("$console" --help | long_options); do
  has "$page" "$o" || fail "level-console.1 lacks $o, which level-console --help lists"
done
known=$("$console" --help-all | long_options)
for o in $page; do
  has "$known" "$o" || fail "level-console.1 names $o, which level-console --help-all does not list"
done

[ $failed -eq 0 ] && echo "manpage_check: ${#commands[@]} levelctl commands (${commands[*]}) and their options in levelctl.1, the completion and level-console.1"
exit $failed
