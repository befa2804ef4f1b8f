#!/usr/bin/env bash
# Fetches Debian's source package of PAPPL (the upstream tarball and Debian's own changes, the
# files named in third_party/pappl/SHA256SUMS) from Debian's pool over plain HTTP into
# third_party/pappl/download/, and checks each against its pinned SHA-256. A file already there
# and whole is kept; one that fails its check is fetched again, and a second failure is an error.
# The build unpacks and patches them (third_party/pappl/pappl.cmake) without the network.
set -euo pipefail
cd "$(dirname "$0")/../third_party/pappl"
pool=${QEL_PAPPL_POOL:-http://deb.debian.org/debian/pool/main/p/pappl}
mkdir -p download
while read -r sum name; do
  [ -n "$name" ] || continue
  file=download/$name
  if [ -f "$file" ] && echo "$sum  $file" | sha256sum --quiet -c - 2>/dev/null; then
    continue
  fi
  echo "fetching $name"
  curl -fsS --retry 3 -o "$file.part" "$pool/$name"
  if ! echo "$sum  $file.part" | sha256sum --quiet -c -; then
    rm -f "$file.part"
    echo "fetch-pappl.sh: $name does not have its pinned SHA-256" >&2
    exit 1
  fi
  mv "$file.part" "$file"
done < SHA256SUMS
