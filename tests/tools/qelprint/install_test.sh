#!/usr/bin/env bash
# cmake --install of qelprint into a private prefix: the program, the module and the engine it
# loads, the manual page and the bash completion; the installed program prints through the
# installed module, and without it fails rather than fall back to the build tree's.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --component qelprint >/dev/null
for file in bin/qelprint share/man/man1/qelprint.1.gz share/bash-completion/completions/qelprint; do
  [ -e "$prefix/$file" ] || fail "cmake --install put no $file"
done
# The library directory (QEL_LIBRARY_DIR) holds the module and the engine.
module=$(find "$prefix" -name libqelrender.so -print -quit)
[ -n "$module" ] || fail "cmake --install put no libqelrender.so"
[ -e "$(dirname "$module")/libvarnel.so" ] || fail "the engine is not beside the installed module"
bash -n "$prefix/share/bash-completion/completions/qelprint" || fail "the completion is no bash"

"$prefix/bin/qelprint" print -q -O "$prefix/job.prn" || fail "the installed qelprint cannot print"
"$prefix/bin/qelprint" inspect -q "$prefix/job.prn" || fail "the installed qelprint's stream is faulty"

rm "$module"
status=0
"$prefix/bin/qelprint" print -q -O "$prefix/none.prn" 2>"$prefix/err.txt" || status=$?
[ "$status" -eq 5 ] || fail "without its module the installed qelprint gave status $status, not 5"
grep -q "$prefix" "$prefix/err.txt" || fail "the message does not name the installed path: $(cat "$prefix/err.txt")"
echo "install: all passed"
