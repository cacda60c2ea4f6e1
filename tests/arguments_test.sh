#!/usr/bin/env bash
# The viewer takes no file and no option: --help and --version answer, anything else is an
# error. Each case: arguments, exit status, what standard output and standard error start with.
set -uo pipefail
morvel=$1
failures=0
check() {
  local status=$1 out=$2 err=$3
  shift 3
  local got_out got_err got_status
  got_out=$("$morvel" "$@" 2>/dev/null </dev/null)
  got_status=$?
  got_err=$("$morvel" "$@" 2>&1 >/dev/null </dev/null)
  if [ "$got_status" != "$status" ] || [[ "$got_out" != "$out"* ]] || [[ "$got_err" != "$err"* ]] ||
     { [ -z "$err" ] && [ -n "$got_err" ]; } || { [ -z "$out" ] && [ -n "$got_out" ]; } ||
     [ "$(wc -l <<<"$got_err")" -gt 1 ]; then
    echo "FAIL: morvel $*: status $got_status, out '${got_out:0:60}', err '$got_err'" >&2
    failures=$((failures + 1))
  fi
}
check 0 "Usage: morvel [--help | --version]" "" --help
check 0 "morvel 1." "" --version
check 2 "" "morvel: unexpected argument 'file.txt'; usage: morvel [--help | --version]" file.txt
check 2 "" "morvel: unexpected argument '-h'" -h
check 0 "Usage: morvel" "" --help --version  # the first question asked is answered
check 0 "morvel 1." "" --version --help
check 2 "" "morvel: unexpected argument '-x'" --help -x
check 2 "" "morvel: unexpected argument 'a'" a --version
check 2 "" "morvel: unexpected argument ''" ""
# As getopt_long takes them: a long option shortened to a prefix naming one; "--" ends the
# options, and what follows it is an argument.
check 0 "Usage: morvel" "" --he
check 0 "Usage: morvel" "" --h
check 0 "morvel 1." "" --vers
check 0 "morvel 1." "" --version --
check 2 "" "morvel: unexpected argument '--'" --help -- --
check 2 "" "morvel: unexpected argument '--help'" -- --help
check 2 "" "morvel: unexpected argument '--helpx'" --helpx
check 2 "" "morvel: unexpected argument '--help='" --help=
check 2 "" "morvel: unexpected argument '--x'" --x
# "--" alone runs the viewer, here on an empty standard input: its first page, and status 0.
check 0 "$(printf '\r\n')" "" --
"$morvel" --version | grep -qx "printing through the print service (LPT1=cups:): \(built in\|not built\)" ||
  { echo "FAIL: --version does not say whether the print service is built" >&2; failures=$((failures + 1)); }
"$morvel" --help | grep -q "PgDn, Space" || { echo "FAIL: --help lists no keys" >&2; failures=$((failures + 1)); }
for variable in LPT1 TERM NO_COLOR ESCDELAY; do
  "$morvel" --help | grep -q "$variable" ||
    { echo "FAIL: --help does not name $variable" >&2; failures=$((failures + 1)); }
done
for option in --help --version; do
  "$morvel" --help | grep -q -- "^  $option " ||
    { echo "FAIL: --help does not list $option" >&2; failures=$((failures + 1)); }
done
"$morvel" --version | grep -q "^Copyright (C) .* the morvel developers$" ||
  { echo "FAIL: --version has no copyright line" >&2; failures=$((failures + 1)); }
"$morvel" --version | grep -q "^License MIT" ||
  { echo "FAIL: --version has no licence line" >&2; failures=$((failures + 1)); }
# A full or closed output is a failure, with its reason, and no success.
for question in --help --version; do
  for output in full closed; do
    if [ "$output" = full ]; then
      err=$("$morvel" "$question" 2>&1 >/dev/full)
      status=$?
      expected="morvel: write error: No space left on device"
    else
      err=$("$morvel" "$question" 2>&1 >&-)
      status=$?
      expected="morvel: write error: Bad file descriptor"
    fi
    if [ "$status" -ne 1 ] || [ "$err" != "$expected" ]; then
      echo "FAIL: morvel $question, its output $output: status $status, err '$err'" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "arguments: ok"
exit "$failures"
