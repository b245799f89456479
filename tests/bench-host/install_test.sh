#!/bin/sh
# Installs the build into a fresh prefix and runs the README's commands from the PATH, from
# another directory: the programs find the driver and the kernel beside themselves. Then the
# installed documentation: a man page per command whose examples keep one line each, and bash
# completion that offers every option each program's --help lists.
# Usage: install_test.sh BUILD_DIR SCRATCH_DIR
set -eu
build=$1
prefix=$2/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
PATH=$prefix/bin:$PATH
export PATH
cd /
fail() { echo "install_test: $*" >&2; exit 1; }

kalvera-bench --version
kalvera-bench --once --format json | grep -q '"address": "COMMLINK"'
kalvera-bench --once --format csv --device 1=4 --tag PV1:0 --tag PARM1:25 | grep -q '^PARM1:25,0,int,true,true,'
kalvera-bench --write PARM1:0=350 --once --format csv --tag PARM1:0 2>&1 | grep -q 'wrote 350, read back 350'
kalvera-sim --help | grep -q 'flap:UP:DOWN'
kalvera-wire --help | grep -q 'paced serial line'
kalvera-stack-bench --seconds 0.2 --transport tcp | grep -q '^KALVERA stack, TCP'
test -s "$prefix/share/doc/kalvera/examples/channel.json"

commands="kalvera-bench kalvera-sim kalvera-wire kalvera-stack-bench"
completed="kalvera-bench kalvera-sim kalvera-wire"

# The options a program's --help lists: the lines that begin with an option name.
help_options() {
  "$1" --help | sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z-]*\).*/\1\2/p' | tr ',' '\n' | sort -u
}
# What the installed completion offers for the words given, the last one being completed.
complete_words() {
  bash -c '. "$1/share/bash-completion/completions/$2"; shift 2; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           fn=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\) .*/\1/p"); "$fn"; printf "%s\n" "${COMPREPLY[@]}"' \
    complete_words "$prefix" "$@" | sort -u
}

for c in $commands; do
  page=$prefix/share/man/man1/$c.1
  test -s "$page" || fail "no man page $page"
  # Each example of --help is a line of its own in the rendered page.
  "$c" --help | sed -n '/^Examples:$/,/^$/{/^  /s/^  //p}' | while IFS= read -r example; do
    nroff -man "$page" 2>/dev/null | sed 's/^ *//; s/ *$//' | grep -qxF -- "$example" ||
      fail "$c.1: the example \"$example\" is not a line of its own"
  done
done

for c in $completed; do
  offered=$(complete_words "$c" "$c" -)
  expected=$(help_options "$c")
  [ -n "$expected" ] || fail "$c --help lists no options"
  [ "$offered" = "$expected" ] || fail "$c: completion offers
$offered
but --help lists
$expected"
done
[ "$(complete_words kalvera-bench kalvera-bench --format '' | tr '\n' ' ')" = "csv json jsonl " ] ||
  fail "kalvera-bench --format completes to: $(complete_words kalvera-bench kalvera-bench --format '')"
complete_words kalvera-sim kalvera-sim --fault '' | grep -qx '1=silent' || fail "kalvera-sim --fault completes to no fault"
mkdir -p "$2/traces.d"
complete_words kalvera-bench kalvera-bench --trace-dir "$2/traces" | grep -qxF "$2/traces.d" ||
  fail "kalvera-bench --trace-dir completes to no directory"
echo "installed and run from $prefix"
