#!/usr/bin/env bash
# apply-patches.sh SOURCE DEBIAN_TARBALL PATCH_DIR: in PAPPL's unpacked SOURCE, Debian's own
# patches (debian/patches/series of DEBIAN_TARBALL) and then ours (PATCH_DIR/NNNN-*.patch, in the
# order of their numbers). Any patch that does not apply whole stops the build.
set -euo pipefail
src=$1 debian=$2 ours=$3
cd "$src"
tar -xJf "$debian"
if [ -f debian/patches/series ]; then
  sed 's/#.*//' debian/patches/series | while read -r name; do
    [ -n "$name" ] || continue
    patch -p1 --forward --batch --quiet < "debian/patches/$name"
  done
fi
for p in "$ours"/[0-9][0-9][0-9][0-9]-*.patch; do
  [ -e "$p" ] || continue
  echo "PAPPL: $(basename "$p")"
  patch -p1 --forward --batch --quiet < "$p"
done
