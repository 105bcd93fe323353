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

# Library owning a path: the longest library folder that holds it; empty when none.
owner_of() {
  local path="$1" best="" bestlen=0 d
  for d in "${!dir_lib[@]}"; do
    if [[ "$path" == "$d/"* ]] && (( ${#d} > bestlen )); then best="${dir_lib[$d]}"; bestlen=${#d}; fi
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

cd "$root"
while IFS= read -r file; do
  [[ "$file" == main/* ]] && continue
  lib=$(owner_of "$file")
  [ -n "$lib" ] || continue
  while IFS= read -r inc; do
    target=$(owner_of "$inc")
    if [ -z "$target" ]; then
      [[ "$inc" == */* ]] && fault "$file: includes \"$inc\", which belongs to no library below it"
      continue
    fi
    [ "$target" = "$lib" ] && continue
    if [[ " ${lib_deps[$lib]} " != *" $target "* ]]; then
      fault "$file: includes \"$inc\" of $target, which $lib does not name as a dependency"
    elif ! below "$target" "$lib"; then
      fault "$file: includes \"$inc\" of $target, which is not below it"
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . \( -path ./build -o -path ./.git -o -path ./tests -o -path ./tools -o -path ./bench \) -prune -o \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print | sed 's|^\./||' | sort)

if (( faults )); then
  echo "check-layers: $faults fault(s)"
  exit 1
fi
echo "check-layers: ${#lib_dirs[@]} libraries hold to the layer order"
