#!/usr/bin/env bash
# The layer check on a small tree: clean as made, then each kind of fault is reported with exit 1.
set -euo pipefail
check="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/low" "$tmp/high/sub" "$tmp/main"
printf '#include "low/a.h"\n' >"$tmp/high/sub/b.cpp"
printf '#pragma once\n' >"$tmp/low/a.h"
printf '#include "high/sub/b.h"\n#include "low/a.h"\n' >"$tmp/main/main.cpp"
cat >"$tmp/graph.txt" <<'G'
order|low;high;main
lib|low_lib|low|
lib|high_lib|high high/sub|low_lib
G
expect() {  # expect CODE TEXT: the check exits with CODE and prints TEXT
  set +e; out=$(bash "$check" "$tmp" "$tmp/graph.txt" 2>&1); code=$?; set -e
  if [ "$code" != "$1" ] || [[ "$out" != *"$2"* ]]; then
    echo "expected exit $1 with \"$2\", got $code:"; echo "$out"; exit 1
  fi
}
expect 0 "2 libraries hold"
printf '#include "high/sub/b.h"\n' >"$tmp/low/a.cpp"
expect 1 "low/a.cpp: includes \"high/sub/b.h\" of high_lib, which low_lib does not name"
sed -i 's/^lib|low_lib|low|$/lib|low_lib|low|high_lib/' "$tmp/graph.txt"
expect 1 "low_lib: depends on high_lib, which is not below it"
rm "$tmp/low/a.cpp"; sed -i 's/^lib|low_lib|low|high_lib$/lib|low_lib|low|/' "$tmp/graph.txt"
printf '#include "main/x.h"\n' >"$tmp/high/c.cpp"
expect 1 "high/c.cpp: includes \"main/x.h\", which belongs to no library"
echo "layer check reports every fault"
