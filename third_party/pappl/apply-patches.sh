#!/usr/bin/env bash
# apply-patches.sh SOURCE TARBALL DEBIAN_TARBALL PATCH_DIR: unpacks PAPPL's TARBALL afresh into
# SOURCE, then applies Debian's own patches (debian/patches/series of DEBIAN_TARBALL) and ours
# (PATCH_DIR/NNNN-*.patch, in the order of their numbers). Any patch that does not apply whole
# stops the build.
set -euo pipefail
src=$1 tarball=$2 debian=$3 ours=$4
rm -rf "$src"
mkdir -p "$src"
cd "$src"
tar -xzf "$tarball" --strip-components=1
tar -xJf "$debian"
if [ -f debian/patches/series ]; then
  sed 's/#.*//' debian/patches/series | while read -r name; do
    [ -n "$name" ] || continue
    patch -p1 --forward --batch --quiet < "debian/patches/$name"
  done
fi
for p in "$ours"/[0-9][0-9][0-9][0-9]-*.patch; do
  [ -e "$p" ] || continue
  patch -p1 --forward --batch --quiet < "$p"
done
