#!/usr/bin/env bash
# The README's commands as a newcomer meets them, on a fresh machine: a throw-away root made
# for it with debootstrap (this machine's Debian release, from its configured package source)
# holding only what a fresh machine of CI's kind has. In it, a clone of this repository runs
# the README's and the manual's commands in order (tests/readme_test.sh), and the package's
# autopkgtest runs against the package they built. The root lives in a mount and process
# namespace of its own and is removed at the end; nothing outside it changes (checked: the
# package list before and after). Needs root, debootstrap, unshare and the package source;
# without one of them it says so in one line and is skipped.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "fresh machine: skipped ($*)"; exit 0; }

if [ "${1:-}" = --inside ]; then
  # In the root, as CI runs: root, no standard input.
  cd /work/morvel
  # Another user gets the one command to run, and nothing is built.
  status=0
  message=$(setpriv --reuid=nobody --regid=nogroup --clear-groups tools/test.sh 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "tools/test.sh as another user: status $status"
  [[ "$message" == "sudo apt-get update && sudo apt-get install -y --no-install-recommends "*libvterm-dev* ]] ||
    fail "tools/test.sh as another user said: $message"
  [ ! -e build ] || fail "tools/test.sh as another user built something"
  # The run command needs no print service library.
  output=$(printf ' \033' | tools/run.sh 2>/tmp/run.log) || fail "run command: $(tail -5 /tmp/run.log)"
  grep -q "libcups not found" /tmp/run.log || fail "configuring did not say that libcups is missing"
  grep -q "PAGE  1" <<<"$output" || fail "the run command showed no page 1"
  ./build/morvel --version | grep -q "print service (LPT1=cups:): not built" ||
    fail "--version does not say the print service is not built"
  echo "fresh machine: the run command ok with what a fresh machine has"
  start=$(date +%s)
  tests/readme_test.sh
  echo "fresh machine: the README's and the manual's commands ok in $(($(date +%s) - start)) s"
  ./build/morvel --version | grep -q "print service (LPT1=cups:): built in" ||
    fail "after the test command the build has no print service"
  start=$(date +%s)
  autopkgtest ../morvel_*_amd64.deb . -- null >/tmp/autopkgtest.log 2>&1 ||
    fail "autopkgtest: $(tail -20 /tmp/autopkgtest.log)"
  grep -q "page-one *PASS" /tmp/autopkgtest.log || fail "autopkgtest: $(tail -20 /tmp/autopkgtest.log)"
  echo "fresh machine: autopkgtest passed in $(($(date +%s) - start)) s"
  exit 0
fi

[ "${MORVEL_FRESH_MACHINE_TEST:-1}" = 1 ] || skip "MORVEL_FRESH_MACHINE_TEST=${MORVEL_FRESH_MACHINE_TEST}"
[ "$(id -u)" -eq 0 ] || skip "making a root needs root"
command -v debootstrap >/dev/null || skip "no debootstrap"
command -v unshare >/dev/null || skip "no unshare"
# Inside a chroot or a container a mount namespace of private propagation may not be had.
unshare --mount --propagation private --pid --fork true 2>/dev/null ||
  skip "no mount and process namespace can be made here (a chroot or a container)"
. /etc/os-release
[ -n "${VERSION_CODENAME:-}" ] || skip "not a Debian release with a code name"
# The first Debian package source this machine is configured with.
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
           awk '/^URIs:/ && $2 ~ /debian\/?$/ {print $2; exit}')
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 ~ /debian/ {print $2; exit}' \
                               /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || skip "no Debian package source configured"

packages_before=$(dpkg -l)
root=$(mktemp -d /var/tmp/morvel-fresh-root.XXXXXX)
chmod 755 "$root"  # it is the root directory of everyone in it
cleanup() {
  rm -rf --one-file-system "$root"
  if [ "$(dpkg -l)" != "$packages_before" ]; then
    echo "FAIL: the machine's package list changed" >&2
    exit 1
  fi
}
trap cleanup EXIT

start=$(date +%s)
# What a fresh machine of CI's kind has: a compiler, CMake, GoogleTest, ncurses and git.
debootstrap --variant=minbase --include=g++,cmake,make,libgtest-dev,libncurses-dev,git,ca-certificates \
  "$VERSION_CODENAME" "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -5 "$root.log" >&2; rm -f "$root.log"; skip "debootstrap from $mirror failed"; }
rm -f "$root.log"
echo "fresh machine: a root of $VERSION_CODENAME from $mirror in $(($(date +%s) - start)) s"
git clone -q "$source_dir" "$root/work/morvel"
cp /etc/resolv.conf "$root/etc/resolv.conf"

start=$(date +%s)
# Mounts in a namespace of their own, which go with it; every process in the root ends with it.
unshare --mount --propagation private --pid --fork --kill-child bash -euo pipefail -c '
  root=$1
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount -t tmpfs tmpfs "$root/dev/shm" 2>/dev/null || { mkdir -p "$root/dev/shm"; mount -t tmpfs tmpfs "$root/dev/shm"; }
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
  exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root CI=true LANG=C.UTF-8 /work/morvel/tests/fresh_machine_test.sh --inside </dev/null
' bash "$root"
echo "fresh machine: all in the root in $(($(date +%s) - start)) s"
