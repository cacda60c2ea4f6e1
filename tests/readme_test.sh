#!/usr/bin/env bash
# Runs, in their order, the command blocks of the README and then of HACKING.md (their indented
# lines), and then the manual page's examples, in the clone this script is part of, each with Space and Esc on its
# standard input; then the screenshot and bench targets that the README names. A command the
# README marks "as root" goes through sudo for another user. With --not-the-test-command,
# tools/test.sh is left out (its caller runs it). It installs into /usr/local and builds
# packages beside the clone, so it runs in a throw-away root only.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
all=true
[ "${1:-}" != --not-the-test-command ] || all=false
export MORVEL_FRESH_MACHINE_TEST=0  # the test command's own check is this one's caller
export MORVEL_FUZZ_SECONDS=${MORVEL_FUZZ_SECONDS:-10}  # and fuzzes for the full time itself
log=$(mktemp)
trap 'rm -f "$log"' EXIT

commands=()
while IFS= read -r line; do commands+=("$line"); done < <(
  grep -hE '^    [^ ]' README.md HACKING.md | sed 's/^    //'
  # The manual's examples: the bold lines between .RS and .RE, unescaped.
  sed -n '/^\.SH EXAMPLES/,/^\.SH /p' doc/morvel.1.in | sed -n '/^\.RS/,/^\.RE/p' |
    sed -n 's/^\.B //p' | sed -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g')
[ ${#commands[@]} -ge 8 ] || fail "found only ${#commands[@]} commands in the documents"
for command in "${commands[@]}" "cmake --build --preset default --target screenshot" \
               "cmake --build --preset default --target bench"; do
  [ "$command" != tools/test.sh ] || $all || continue
  if [[ "$command" == *"# as root"* ]] && [ "$(id -u)" -ne 0 ]; then command="sudo $command"; fi
  echo "readme: $command"
  status=0
  printf ' \033' | bash -c "$command" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] ||
    fail "'$command' exited $status: $({ grep -A8 '^FAIL' "$log" || tail -20 "$log"; } | head -30)"
done
# What they made is there, and works.
[ -x /usr/local/bin/morvel ] && [ -x /usr/local/libexec/morvel/morvel-cups ] &&
  [ -f /usr/local/share/man/man1/morvel.1.gz ] && [ -f /usr/local/share/doc/morvel/NEWS.md ] ||
  fail "the install is not whole"
file /usr/local/bin/morvel | grep -q ", stripped" || fail "the installed program is not stripped"
[ -x /usr/bin/morvel ] || fail "the Debian package is not installed"
[ -f build-windows/morvel-1.0.0-windows-x86_64.zip ] || fail "no Windows zip"
ls ../morvel_*.deb ../morvel_*.dsc >/dev/null || fail "no source or binary package beside the clone"
grep -q "PAGE  1" pages.txt || fail "pages.txt has no page 1"
# Building and packaging leave nothing in the tree that git does not ignore.
[ "$(git status --porcelain)" = "?? pages.txt" ] || fail "git status: $(git status --porcelain)"
echo "readme: ${#commands[@]} commands and the screenshot and bench targets ok"
