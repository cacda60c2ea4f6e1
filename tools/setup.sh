#!/usr/bin/env bash
# Installs the Debian packages of tools/packages.txt that this machine lacks: those needed to
# build ("build"), those and the unit tests' ("unit"), or all of them, every test's ("test").
# As root through apt-get; as another user it prints the one command that would do it and
# fails. Never reads standard input.
set -euo pipefail
need=${1:?usage: tools/setup.sh build|unit|test}
case "$need" in build | unit | test) ;; *) echo "usage: tools/setup.sh build|unit|test" >&2; exit 2 ;; esac
list="$(dirname "$0")/packages.txt"

wanted=()
while read -r package purpose _; do
  case "$package" in '' | '#'*) continue ;; esac
  case "$need:$purpose" in
    *:build | unit:unit | test:*) wanted+=("$package") ;;
  esac
done <"$list"

if ! command -v dpkg-query >/dev/null; then
  echo "setup: not a Debian system; make sure these (or their like) are installed: ${wanted[*]}" >&2
  exit 0
fi
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  # The package lists first: on a fresh machine they may be empty.
  echo "sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
{
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
} </dev/null >&2
