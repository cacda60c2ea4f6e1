#!/usr/bin/env bash
# The README's commands as a newcomer meets them, on a fresh machine: a throw-away root
# (tests/throwaway_root.sh) holding only what a fresh machine of CI's kind has, and a user
# with sudo and the usual 1024 open files. There root builds and runs the viewer without the
# print service library; the user gets the one sudo line to run and runs it, then every
# command of the README and the manual's examples in order (tests/readme_test.sh), the test
# command among them; then root runs them again but the test command (root's run of it is the
# caller's own). Nothing outside the root changes (checked: the package list before and
# after). Needs root, debootstrap, a mount namespace, the package source and room on disk;
# without one of them it says so in one line and is skipped.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "fresh machine: skipped ($*)"; exit 0; }
path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

if [ "${1:-}" = --inside ]; then
  # In the root, as CI runs: root, no standard input.
  useradd --create-home --shell /bin/bash newcomer
  echo "newcomer ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer
  chmod 440 /etc/sudoers.d/newcomer
  # The newcomer, in a clone of their own, with the usual limit on open files.
  as_newcomer() {
    setpriv --reuid=newcomer --regid=newcomer --init-groups \
      env -i PATH="$path" HOME=/home/newcomer CI=true LANG=C.UTF-8 \
      bash -c 'ulimit -n 1024 && cd ~/morvel && "$@"' bash "$@"
  }
  git clone -q /work/morvel /home/newcomer/morvel
  chown -R newcomer:newcomer /home/newcomer/morvel
  # Root's run command needs no print service library, and installs no helper nor names it.
  cd /work/morvel
  output=$(printf ' \033' | tools/run.sh 2>/tmp/run.log) || fail "run command: $(tail -5 /tmp/run.log)"
  grep -q "libcups not found" /tmp/run.log || fail "configuring did not say that libcups is missing"
  grep -q "PAGE  1" <<<"$output" || fail "the run command showed no page 1"
  ./build/morvel --version | grep -q "print service (LPT1=cups:): not built" ||
    fail "--version does not say the print service is not built"
  DESTDIR=/tmp/without-cups cmake --install build --prefix /usr >/dev/null
  [ ! -e /tmp/without-cups/usr/libexec/morvel ] || fail "installed a helper that was not built"
  ! zcat /tmp/without-cups/usr/share/man/man1/morvel.1.gz | grep -q "morvel-cups\|^\.SH FILES" ||
    fail "the manual page names a helper that was not built"
  rm -rf /tmp/without-cups
  # Without libvterm: configuring says so, and the unit tests, the quick loop, still run.
  message=$(cmake --preset default -DBUILD_TESTING=ON 2>&1 | grep "the others need") || true
  [ "$message" = "-- Only the unit tests: the others need libvterm (libvterm-dev); tools/setup.sh test installs it" ] ||
    fail "configuring without libvterm said: $message"
  echo "fresh machine: root's run command ok with what a fresh machine has"
  # The quick loop: what the unit tests need besides, and then they run, without libvterm.
  tools/setup.sh unit >/tmp/unit.log 2>&1 || fail "tools/setup.sh unit: $(tail -5 /tmp/unit.log)"
  cmake --build --preset default --target unit_tests >/tmp/unit.log 2>&1 ||
    fail "building the unit tests: $(tail -5 /tmp/unit.log)"
  ctest --preset default -L unit >/tmp/unit.log 2>&1 || fail "the unit tests: $(tail -8 /tmp/unit.log)"
  echo "fresh machine: the unit tests ok without libvterm"

  # The newcomer gets the one command to run, and nothing is built; they run it.
  status=0
  line=$(as_newcomer tools/test.sh 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "tools/test.sh as a user: status $status"
  [[ "$line" == "sudo apt-get update && sudo apt-get install -y --no-install-recommends "*libvterm-dev* ]] ||
    fail "tools/test.sh as a user said: $line"
  [ ! -e /home/newcomer/morvel/build ] || fail "tools/test.sh as a user built something"
  as_newcomer bash -c "$line" >/tmp/sudo.log 2>&1 || fail "the sudo line: $(tail -5 /tmp/sudo.log)"
  echo "fresh machine: the user's one sudo line ok"
  start=$(date +%s)
  as_newcomer tests/readme_test.sh
  echo "fresh machine: the README's and the manual's commands ok as a user in $(($(date +%s) - start)) s"
  as_newcomer ./build/morvel --version | grep -q "print service (LPT1=cups:): built in" ||
    fail "after the test command the build has no print service"

  start=$(date +%s)
  tests/readme_test.sh --not-the-test-command
  echo "fresh machine: the same as root in $(($(date +%s) - start)) s"
  exit 0
fi

[ "${MORVEL_FRESH_MACHINE_TEST:-1}" = 1 ] || skip "MORVEL_FRESH_MACHINE_TEST=${MORVEL_FRESH_MACHINE_TEST}"
. "$source_dir/tests/throwaway_root.sh"
if reason=$(throwaway_root_unavailable 20); then skip "$reason"; fi

packages_before=$(dpkg -l)
root=""
cleanup() {
  throwaway_root_remove "$root"
  if [ "$(dpkg -l)" != "$packages_before" ]; then
    echo "FAIL: the machine's package list changed" >&2
    exit 1
  fi
}
trap cleanup EXIT

start=$(date +%s)
# What a fresh machine of CI's kind has: a compiler, CMake, GoogleTest, ncurses, git and sudo.
root=$(throwaway_root_make minbase g++,cmake,make,libgtest-dev,libncurses-dev,git,ca-certificates,sudo) ||
  skip "debootstrap from $(throwaway_mirror) failed"
echo "fresh machine: a root of $(throwaway_release) in $(($(date +%s) - start)) s"
git clone -q "$source_dir" "$root/work/morvel"

start=$(date +%s)
throwaway_root_run "$root" CI=true LANG=C.UTF-8 /work/morvel/tests/fresh_machine_test.sh --inside
echo "fresh machine: all in the root in $(($(date +%s) - start)) s"
