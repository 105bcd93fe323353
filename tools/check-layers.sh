#!/usr/bin/env bash
# Holds every source of a library to the layer order: it may include only its own folders and those of
# the libraries its CMakeLists names, and a library may name only libraries of a lower layer (the
# stand-ins under platform/ share one layer). The composition root main/ may include anything; tests,
# tools and benchmarks are not checked.
#   tools/check-layers.sh SOURCE_ROOT LAYER_GRAPH
# LAYER_GRAPH is build/layer_graph.txt, written at configure time. Prints each fault; exit 1 on any.
set -euo pipefail
root="$1"
graph="$2"
[ -f "$graph" ] || { echo "check-layers: no layer graph \"$graph\"" >&2; exit 2; }

declare -a order=()
declare -A lib_dirs=() lib_deps=() dir_lib=()
while IFS='|' read -r kind a b c; do
  case "$kind" in
    order) IFS=';' read -r -a order <<<"$a" ;;
    lib) lib_dirs[$a]="$b"; lib_deps[$a]="$c"; for d in $b; do dir_lib[$d]="$a"; done ;;
  esac
done <"$graph"

# Layer index of a folder: the position of the longest entry of the order that is it or holds it.
rank_of() {
  local path="$1" best=-1 bestlen=0 i f
  for i in "${!order[@]}"; do
    f="${order[$i]}"
    if [[ "$path" == "$f" || "$path" == "$f/"* ]] && (( ${#f} > bestlen )); then best=$i; bestlen=${#f}; fi
  done
  echo "$best"
}

faults=0
fault() { echo "$*"; faults=$((faults + 1)); }

declare -A lib_rank=()
for lib in "${!lib_dirs[@]}"; do
  first="${lib_dirs[$lib]%% *}"
  lib_rank[$lib]=$(rank_of "$first")
  (( lib_rank[$lib] >= 0 )) || fault "$lib: folder $first is not in the layer order"
done
platform_rank=$(rank_of platform)
below() {  # below LOWER HIGHER: LOWER may serve HIGHER
  (( lib_rank[$1] < lib_rank[$2] )) || (( lib_rank[$1] == platform_rank && lib_rank[$2] == platform_rank ))
}
for lib in "${!lib_dirs[@]}"; do
  for dep in ${lib_deps[$lib]}; do
    [ -n "${lib_dirs[$dep]+x}" ] || continue  # a system library
    below "$dep" "$lib" || fault "$lib: depends on $dep, which is not below it in the layer order"
  done
done

# One pass over every include of the library sources; awk keeps the per-include work to a few lookups.
cd "$root"
mapfile -t sources < <(find . \( -path ./build -o -path ./.git -o -path ./tests -o -path ./tools -o -path ./bench \
                          -o -path ./main \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print |
                       sed 's|^\./||' | sort)
lib_table=$(for lib in "${!lib_dirs[@]}"; do echo "$lib|${lib_rank[$lib]}|${lib_dirs[$lib]}|${lib_deps[$lib]}"; done)
include_faults=$( ((${#sources[@]})) && grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${sources[@]}" |
  awk -v table="$lib_table" -v platform_rank="$platform_rank" '
    BEGIN {
      n = split(table, rows, "\n")
      for (i = 1; i <= n; i++) {
        split(rows[i], f, "|"); rank[f[1]] = f[2]; deps[f[1]] = " " f[4] " "
        m = split(f[3], ds, " "); for (j = 1; j <= m; j++) owner[ds[j]] = f[1]
      }
    }
    # Library of a path: its longest folder prefix that is a library folder.
    function owner_of(path,   d) {
      d = path
      while (sub(/\/[^\/]*$/, "", d)) if (d in owner) return owner[d]
      return ""
    }
    function below(lo, hi) { return rank[lo] + 0 < rank[hi] + 0 || (rank[lo] == platform_rank && rank[hi] == platform_rank) }
    {
      file = $0; sub(/:.*/, "", file)
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      lib = owner_of(file); if (lib == "") next
      target = owner_of(inc)
      if (target == "") {
        if (inc ~ /\//) printf "%s: includes \"%s\", which belongs to no library below it\n", file, inc
        next
      }
      if (target == lib) next
      if (index(deps[lib], " " target " ") == 0)
        printf "%s: includes \"%s\" of %s, which %s does not name as a dependency\n", file, inc, target, lib
      else if (!below(target, lib))
        printf "%s: includes \"%s\" of %s, which is not below it\n", file, inc, target
    }') || true
if [ -n "$include_faults" ]; then
  echo "$include_faults"
  faults=$((faults + $(wc -l <<<"$include_faults")))
fi

if (( faults )); then
  echo "check-layers: $faults fault(s)"
  exit 1
fi
echo "check-layers: ${#lib_dirs[@]} libraries hold to the layer order"
