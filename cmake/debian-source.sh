#!/usr/bin/env bash
# debian-source.sh PACKAGE VERSION DESTDIR: fetches and unpacks Debian's source package PACKAGE
# (VERSION, or the newest when empty) into DESTDIR, through a private apt configuration whose
# source entries mirror the system's binary ones. The system's own apt setup and lists stay as
# they are. Prints the unpacked source directory.
set -euo pipefail
package=$1 version=$2 dest=$3
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
state=$dest/apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" "$dest/src"

# deb822 files: every stanza of type deb gains its deb-src twin; one-line lists: the same per line.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed -E 's/^Types:.*\bdeb\b.*/Types: deb-src/' "$f" > "$state/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" > "$state/parts/$(basename "$f").list"
done

apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$state/parts"
     -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
     -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
"${apt[@]}" update >"$state/update.log" 2>&1 || { cat "$state/update.log" >&2; exit 1; }
wanted=$package
[ -n "$version" ] && wanted="$package=$version"
(cd "$dest/src" && "${apt[@]}" source "$wanted" >"$state/source.log" 2>&1) ||
  { cat "$state/source.log" >&2; exit 1; }
find "$dest/src" -mindepth 1 -maxdepth 1 -type d -name "${package}-*" | head -n 1
