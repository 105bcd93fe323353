#!/usr/bin/env bash
# Every relative link of the README and of the pages under docs/ names a file or folder of the checkout (web links
# and a page's own anchors are not followed). Prints each broken link; exit 1 on any.
#   tests/tools/docs_links_test.sh SOURCE_ROOT
set -euo pipefail
root="$1"
cd "$root"
broken=0
while IFS= read -r page; do
  dir="$(dirname "$page")"
  # The targets of "[text](target)", one a line; a title after the target and an anchor in it are dropped.
  while IFS= read -r target; do
    target="${target%% *}"
    target="${target%%#*}"
    case "$target" in ''|http://*|https://*|mailto:*) continue ;; esac
    [ -e "$dir/$target" ] || { echo "$page: broken link \"$target\""; broken=1; }
  done < <(grep -o '\]([^)]*)' "$page" | sed 's/^](//; s/)$//')
done < <(printf '%s\n' README.md; find docs -name '*.md' | sort)
exit "$broken"
