#!/usr/bin/env bash
# The README's two commands as a newcomer meets them: in a fresh clone, with the packages that a
# fresh machine of CI's kind lacks removed first, and put back afterwards whatever happens. It
# removes packages, so it runs only in a throw-away root made for it (MORVEL_THROWAWAY_ROOT=1),
# never on a machine someone uses; elsewhere it says so and is skipped. Needs root; runs alone.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "${MORVEL_THROWAWAY_ROOT:-0}" != 1 ]; then
  echo "fresh machine: skipped (it removes packages: only in a throw-away root, MORVEL_THROWAWAY_ROOT=1)"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "fresh machine: not checked (removing packages needs root)"
  exit 0
fi
# What CI's fresh machine does not have (it has cmake, g++, GoogleTest and libncurses-dev).
absent=(libcups2-dev libcupsimage2-dev libvterm-dev cups-daemon lintian mandoc xvfb xterm x11-apps
        xdotool xfonts-base)

work=$(mktemp -d)
chmod 755 "$work"
restore() {
  "$source_dir/tools/setup.sh" test >/dev/null || echo "fresh machine: could not reinstall packages" >&2
  rm -rf "$work"
}
trap restore EXIT
git clone -q "$source_dir" "$work/clone"
cd "$work/clone"

installed=()
for package in "${absent[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" &&
    installed+=("$package")
done
# dpkg refuses to remove what another installed package depends on, so nothing else goes.
[ ${#installed[@]} -eq 0 ] || dpkg -r "${installed[@]}" >/dev/null 2>&1 ||
  fail "could not remove ${installed[*]}"

# Another user gets the one command to run, and nothing is built.
status=0
message=$(setpriv --reuid=nobody --regid=nogroup --clear-groups tools/test.sh 2>&1 </dev/null) ||
  status=$?
[ "$status" -eq 1 ] || fail "tools/test.sh as another user: status $status"
[[ "$message" == "sudo apt-get install -y --no-install-recommends "*libvterm-dev* ]] ||
  fail "tools/test.sh as another user said: $message"
[ ! -e build ] || fail "tools/test.sh as another user built something"

# The run command needs no print service library: page 1, exit 0.
start=$(date +%s)
output=$(printf ' \033' | tools/run.sh 2>"$work/run.log") || fail "run command: $(tail -5 "$work/run.log")"
grep -q "libcups not found" "$work/run.log" || fail "configuring did not say that libcups is missing"
grep -q "PAGE  1" <<<"$output" || fail "run command showed no page 1"
./build/morvel --version | grep -q "print service (LPT1=cups:): not built" ||
  fail "--version does not say the print service is not built"
printf 'p\033' | LPT1=cups: ./build/morvel >/dev/null || fail "a print to cups: without libcups"
echo "fresh machine: run command ok in $(($(date +%s) - start)) s"

# The test command installs the rest and passes.
start=$(date +%s)
MORVEL_FRESH_MACHINE_TEST=0 tools/test.sh </dev/null >"$work/test.log" 2>&1 ||
  fail "test command: $(tail -30 "$work/test.log")"
./build/morvel --version | grep -q "print service (LPT1=cups:): built in" ||
  fail "the test command's build has no print service"
echo "fresh machine: test command ok in $(($(date +%s) - start)) s"
