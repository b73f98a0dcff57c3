#!/usr/bin/env bash
# Makes and keeps a Debian 13 (trixie) root under build/trixie, where the GIMP 3
# tests run, and runs commands in it:
#
#   scripts/trixie-root.sh                 make the root, or bring its packages to the list
#   scripts/trixie-root.sh run CMD...      run CMD in the root (made first when missing)
#   scripts/trixie-root.sh --path          print the root's folder
#
# debootstrap is not installed: it is taken from the system's package sources
# with `apt-get download` (apt's lists and cache under build/trixie/apt, the
# system's apt configuration untouched) and unpacked with `dpkg -x`. The root is
# a minbase trixie from the mirror that the system's apt sources name, checked
# with the system's keyring; native/trixie-packages is installed in it without
# recommends, and again whenever that list changes (what it no longer names is
# removed). Every command in the root runs in a mount namespace of its own with
# proc, dev, dev/pts, dev/shm and a read-only sys, the source tree at its own
# path and the host's X sockets, so no mount outlives the command. Root only.
set -euo pipefail
tree=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
dir=${ENGRAVE_TRIXIE_DIR:-$tree/build/trixie}
target=$dir/root
list=$tree/native/trixie-packages
log=$dir/root.log

say() { echo "trixie-root: $*" >&2; }
# One line that says why.
fail() {
  say "$*"
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (mount namespaces and chroot)"

# The system's main Debian mirror: the first deb source of the system's own
# suite (not -security, -updates or -backports), in either of apt's formats.
mirror() {
  local codename f
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  {
    [ -f /etc/apt/sources.list ] && cat /etc/apt/sources.list
    for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && cat "$f"; done
  } | awk -v suite="$codename" '
      $1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == suite) { print $i; exit } }'
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$codename" '
      function flush() { if (deb && uri != "" && (" " suites " ") ~ (" " suite " ")) { print uri; found = 1 }
                         deb = 0; uri = ""; suites = "" }
      /^[[:space:]]*$/ { flush(); if (found) exit; next }
      tolower($1) == "types:" { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { suites = $0; sub(/^[^:]*:/, "", suites) }
      END { if (!found) flush() }' "$f"
  done
}

# Runs "$@" in the root in a private mount namespace; the mounts end with it.
in_root() {
  unshare --mount --propagation private -- bash -c '
    set -e
    r=$1 tree=$2; shift 2
    mount -t proc proc "$r/proc"
    mount --bind /dev "$r/dev"
    mount --bind /dev/pts "$r/dev/pts"
    mount --bind /dev/shm "$r/dev/shm"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$r/sys"
    mkdir -p "$r$tree" "$r/tmp/.X11-unix"
    mount --bind "$tree" "$r$tree"
    [ -d /tmp/.X11-unix ] && mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
    exec chroot "$r" "$@"' in-root "$target" "$tree" \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 TERM="${TERM:-dumb}" ${DISPLAY:+DISPLAY=$DISPLAY} "$@"
}

# debootstrap from the system's package sources, unpacked under DIR/debootstrap.
take_debootstrap() {
  local apt=$dir/apt opts deb
  [ -x "$dir/debootstrap/usr/sbin/debootstrap" ] && return 0
  rm -rf "$apt" "$dir/debootstrap"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$apt/get"
  opts=(-q -o APT::Sandbox::User=root -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
        -o Dir::State::status=/var/lib/dpkg/status)
  say "fetching debootstrap from the system's package sources"
  apt-get "${opts[@]}" update --error-on=any >>"$log" 2>&1 ||
    fail "cannot reach the package mirror $(mirror | head -1) (apt-get update failed, see $log)"
  (cd "$apt/get" && apt-get "${opts[@]}" download debootstrap >>"$log" 2>&1) ||
    fail "apt-get download debootstrap failed, see $log"
  deb=$(ls "$apt/get"/debootstrap_*.deb | head -1)
  dpkg -x "$deb" "$dir/debootstrap"
}

# A minbase trixie from nothing; a half-made one is made again.
make_root() {
  local url
  url=$(mirror | head -1)
  [ -n "$url" ] || fail "no Debian mirror in the system's apt sources"
  take_debootstrap
  rm -rf "$target"
  mkdir -p "$target"
  say "making a Debian 13 root in $target from $url"
  unshare --mount --propagation private -- \
    env DEBOOTSTRAP_DIR="$dir/debootstrap/usr/share/debootstrap" \
    "$dir/debootstrap/usr/sbin/debootstrap" --variant=minbase \
      --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
      trixie "$target" "$url" >>"$log" 2>&1 ||
    fail "debootstrap could not make the root from $url (unreachable, or see $log)"
  # Names of what minbase holds by hand, kept when the list changes.
  in_root apt-mark showmanual >"$target/.engrave-base"
  printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' \
    >"$target/etc/apt/apt.conf.d/90engrave"
  touch "$target/.engrave-made"
}

# Brings the root's packages to the list: installs what it names, removes what
# only an earlier list wanted.
sync_packages() {
  local want drop
  want=$(grep -v '^[[:space:]]*\(#\|$\)' "$list" | tr '\n' ' ')
  cp -L /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || :
  say "installing the root's packages ($want)"
  in_root apt-get -q update --error-on=any >>"$log" 2>&1 ||
    fail "cannot reach the package mirror $(mirror | head -1) from the root (apt-get update failed, see $log)"
  # shellcheck disable=SC2086
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y install $want >>"$log" 2>&1 ||
    fail "installing the root's packages failed, see $log"
  drop=$(in_root apt-mark showmanual | grep -vxF -f "$target/.engrave-base" |
         grep -vxF -f <(tr ' ' '\n' <<<"$want") || :)
  if [ -n "$drop" ]; then
    # shellcheck disable=SC2086
    in_root apt-mark auto $drop >>"$log" 2>&1
  fi
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y autoremove --purge >>"$log" 2>&1 ||
    fail "removing what the list no longer names failed, see $log"
  in_root apt-get -q clean >>"$log" 2>&1
  sha256sum <"$list" | cut -c1-16 >"$target/.engrave-packages"
}

# One maker at a time: tests that start together wait for the first.
ensure() {
  mkdir -p "$dir"
  exec 9>"$dir/lock"
  flock 9
  [ -f "$target/.engrave-made" ] || make_root
  if [ "$(cat "$target/.engrave-packages" 2>/dev/null)" != "$(sha256sum <"$list" | cut -c1-16)" ]; then
    sync_packages
  fi
  exec 9>&-
}

case ${1:-} in
  '') ensure; echo "$target" ;;
  --path) echo "$target" ;;
  run) shift; [ $# -gt 0 ] || fail "run needs a command"; ensure; in_root "$@" ;;
  *) echo "usage: trixie-root.sh [run CMD... | --path]" >&2; exit 2 ;;
esac
