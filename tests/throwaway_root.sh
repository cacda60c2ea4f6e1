# Throw-away Debian roots, for the checks that need a bare machine (sourced, not run). A root
# is made by debootstrap, of this machine's Debian release from its own package source, and
# sees the packages this machine has already downloaded: its apt archive through an overlay
# (what the root adds or removes stays in the root's; the machine's archive never changes),
# and its package lists and sources, so that the root installs the versions it has. What a
# root downloads is kept in MORVEL_ROOT_DOWNLOADS where that is set (the test command sets it
# for all its roots, one after the other), else with the root. Commands run in it in a mount
# and process namespace of their own, which end with them. Needs root.

throwaway_archive=/var/cache/apt/archives

# Says why no root can be made here, in a few words, and fails; or says nothing. $1: the room
# it needs, in GB.
throwaway_root_unavailable() {
  local need_gb=$1
  if [ "$(id -u)" -ne 0 ]; then echo "making a root needs root"; return 0; fi
  if ! command -v debootstrap >/dev/null; then echo "no debootstrap"; return 0; fi
  if ! command -v unshare >/dev/null; then echo "no unshare"; return 0; fi
  # Inside a chroot or a container a mount namespace of private propagation may not be had.
  if ! unshare --mount --propagation private --pid --fork true 2>/dev/null; then
    echo "no mount and process namespace can be made here (a chroot or a container)"
    return 0
  fi
  if [ -z "$(throwaway_release)" ]; then echo "not a Debian release with a code name"; return 0; fi
  if [ -z "$(throwaway_mirror)" ]; then echo "no Debian package source configured"; return 0; fi
  local free_kb
  free_kb=$(df --output=avail -k /var/tmp | tail -1)
  if [ "$free_kb" -lt $((need_gb * 1024 * 1024)) ]; then
    echo "less than $need_gb GB free in /var/tmp"
    return 0
  fi
  return 1
}

throwaway_release() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# The first Debian package source this machine is configured with.
throwaway_mirror() {
  local mirror
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
             awk '/^URIs:/ && $2 ~ /debian\/?$/ {print $2; exit}')
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 ~ /debian/ {print $2; exit}' \
                                 /etc/apt/sources.list 2>/dev/null || true)
  echo "$mirror"
}

# Mounts, in the caller's mount namespace, the apt archive $1 seen through an overlay at $3,
# its changes kept under $2. Only one such mount at a time may keep its changes in $2.
throwaway_archive_mount() {
  local archive=$1 changes=$2 target=$3
  mkdir -p "$changes/upper" "$changes/work" "$target"
  mount -t overlay overlay \
    -o "lowerdir=$archive,upperdir=$changes/upper,workdir=$changes/work" "$target"
}
export -f throwaway_archive_mount

# Makes a root in a new directory under /var/tmp, whose name it prints on standard output
# (also when it fails); $1 is the debootstrap variant, $2 the packages to include besides
# (comma-separated; may be empty). The caller removes it with throwaway_root_remove.
throwaway_root_make() {
  local variant=$1 include=$2 root
  root=$(mktemp -d /var/tmp/morvel-root.XXXXXX)
  chmod 755 "$root"  # it is the root directory of everyone in it
  mkdir "$root.changes"
  if ! unshare --mount --propagation private bash -euo pipefail -c '
      root=$1 archive=$2 downloads=$3; shift 3
      if throwaway_archive_mount "$archive" "$downloads" "$root.changes/archive" 2>/dev/null; then
        set -- --cache-dir="$root.changes/archive" "$@"
      fi
      debootstrap "$@"' bash "$root" "$throwaway_archive" "$(throwaway_downloads "$root")" \
      --variant="$variant" ${include:+--include="$include"} "$(throwaway_release)" "$root" \
      "$(throwaway_mirror)" >"$root.log" 2>&1; then
    tail -5 "$root.log" >&2
    echo "$root"
    return 1
  fi
  # The machine's sources and their lists: the versions its archive holds.
  rm -f "$root/etc/apt/sources.list"
  find /etc/apt/sources.list.d -maxdepth 1 -type f \( -name '*.list' -o -name '*.sources' \) \
    -exec cp -t "$root/etc/apt/sources.list.d/" {} +
  [ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$root/etc/apt/"
  find /var/lib/apt/lists -maxdepth 1 -type f ! -name lock -exec cp -t "$root/var/lib/apt/lists/" {} +
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  echo "$root"
}

# Where root $1 keeps what it downloads.
throwaway_downloads() { echo "${MORVEL_ROOT_DOWNLOADS:-$1.changes/downloads}"; }

throwaway_root_remove() {
  local root=$1
  [ -n "$root" ] || return 0
  rm -rf --one-file-system "$root" "$root.changes" "$root.log"
}

# Runs $2... in root $1, as root, with no standard input and only the environment given as
# NAME=value words before the command (besides PATH and HOME).
throwaway_root_run() {
  local root=$1
  shift
  unshare --mount --propagation private --pid --fork --kill-child bash -euo pipefail -c '
    root=$1 archive=$2 downloads=$3; shift 3
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mkdir -p "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
    mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
    throwaway_archive_mount "$archive" "$downloads" "$root/var/cache/apt/archives" 2>/dev/null ||
      true
    exec chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root "$@" </dev/null
  ' bash "$root" "$throwaway_archive" "$(throwaway_downloads "$root")" "$@"
}
