#!/usr/bin/env bash
# Installs this unpacked release for one user on Linux: the launcher as
# PREFIX/bin/engrave (a link to the one here, so this folder stays the one
# copy), the manual page as PREFIX/share/man/man1/engrave.1 (man engrave, once
# PREFIX/bin is on PATH) and the bash completion where bash-completion looks
# for it. PREFIX is ~/.local unless set. --uninstall removes what it made.
set -eu
here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
prefix=${PREFIX:-$HOME/.local}
bin=$prefix/bin/engrave
man=$prefix/share/man/man1/engrave.1
completion=$prefix/share/bash-completion/completions/engrave

case "${1:-}" in
  "")
    mkdir -p "$(dirname "$bin")" "$(dirname "$man")" "$(dirname "$completion")"
    ln -sfn "$here/engrave" "$bin"
    cp -f "$here/engrave.1" "$man"
    cp -f "$here/engrave.bash" "$completion"
    echo "installed $bin, $man and $completion"
    case ":$PATH:" in *":$prefix/bin:"*) ;; *) echo "add $prefix/bin to PATH to run engrave" ;; esac
    ;;
  --uninstall)
    # Only a link that leads here is ours to remove.
    if [ -L "$bin" ] && [ "$(readlink "$bin")" = "$here/engrave" ]; then rm -f "$bin"; fi
    rm -f "$man" "$completion"
    echo "removed engrave from $prefix"
    ;;
  *)
    echo "usage: install-linux.sh [--uninstall]   (PREFIX=DIR for another place than ~/.local)" >&2
    exit 2
    ;;
esac
