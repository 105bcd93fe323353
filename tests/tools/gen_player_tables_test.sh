#!/usr/bin/env bash
# The player table generator on a small table: what it writes, the check of written files against the tables (a
# hand edit shows), and the errors of rows that do not fit; then the committed table's header and digest agree.
# usage: gen_player_tables_test.sh GENERATOR PLAYER_DIR
set -euo pipefail
gen="$1"
player="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "$@"; exit 1; }

cat >"$tmp/tables.md" <<'T'
# Machine

0 `Waiting`, 1 `Standing`, 2 `Swimming`;
3 `Reserved`.

| Action | Name | Request mask |
|---|---|---|
| 0 | `Default` | 0x1 |
| 1 | `Holster` | 0x2 |

# Section 1: Player transitions on foot

| State | Number | Group | Bit 0 | On enter | On exit |
|---|---|---|---|---|---|
| `Waiting` | 0 | 0 `OnFootContext` | 0 | — | — |
| `Standing` | 1 | 0 `OnFootContext` | 1 | `DrawPistol` | `SelectPendingQuickSlot` |

| From | Key | To | Guards |
|---|---|---|---|
| `Waiting` | automatic | `Standing` | `CanSpawn` |
| `Standing` | `Holster` | `Waiting` | `HasPistol`, `CanDrawPistol` |

# Section 2: Player transitions in water

| State | Number | Group | Bit 0 | On enter | On exit |
|---|---|---|---|---|---|
| `Swimming` | 2 | 2 `InWaterContext` | 0 | — | — |

| From | Key | To | Guards |
|---|---|---|---|
| `Swimming` | automatic | `Waiting` | — |
T

mkdir "$tmp/out"
out=$(python3 "$gen" "$tmp/tables.md" "$tmp/out")
[[ "$out" == "4 states, 3 state rows, 3 transitions, digest 0x"* ]] || fail "unexpected summary: $out"
digest=${out##* }
h="$tmp/out/player_states.h"
c="$tmp/out/player_tables.cpp"
grep -q '^    kStateReserved = 3,$' "$h" || fail "the reserved number is not in the enumeration"
grep -q '^    {kStateStanding, kOnFootContext, 1, DrawPistol, SelectPendingQuickSlot},$' "$c" || fail "state row"
grep -q '^    {kStateStanding, kActionHolster, kStateWaiting, {HasPistol, CanDrawPistol}},$' "$c" || fail "guarded row"
grep -q '^    {kStateSwimming, kAuto, kStateWaiting, {}},$' "$c" || fail "unguarded automatic row"
grep -q '^    {"on foot", 0, 2, 0, 2},$' "$c" || fail "first group"
grep -q '^    {"in water", 2, 1, 2, 1},$' "$c" || fail "second group"
grep -q "^const uint64_t kPlayerTablesDigest = ${digest}ull;$" "$c" || fail "digest constant"
for f in "$h" "$c"; do
  head -12 "$f" | tr '\n' ' ' | sed 's|// ||g' | grep -q "canonical text): ${digest}\." || fail "$f: digest in the header"
  ! grep -q 'Section\|tables\.md' "$f" || fail "$f names where its rows came from"
done

# The check: current files pass; a hand edit of a row shows.
python3 "$gen" --check "$tmp/tables.md" "$tmp/out" >/dev/null || fail "fresh files fail the check"
sed -i 's/{HasPistol, CanDrawPistol}/{HasPistol}/' "$c"
set +e; msg=$(python3 "$gen" --check "$tmp/tables.md" "$tmp/out" 2>&1); code=$?; set -e
[ "$code" = 1 ] && [[ "$msg" == *"player_tables.cpp in $tmp/out differ from the tables"* ]] || fail "edit not seen: $msg"

# Rows that do not fit the tables: exit 1 with the line and what is wrong, nothing written.
expect_error() {  # expect_error SED TEXT
  sed "$1" "$tmp/tables.md" >"$tmp/bad.md"
  rm -rf "$tmp/bad"; mkdir "$tmp/bad"
  set +e; msg=$(python3 "$gen" "$tmp/bad.md" "$tmp/bad" 2>&1); code=$?; set -e
  [ "$code" = 1 ] && [[ "$msg" == *"$2"* ]] || fail "expected \"$2\", got $code: $msg"
  [ -z "$(ls "$tmp/bad")" ] || fail "files written for a bad table"
}
expect_error 's/| `Swimming` | automatic | `Waiting`/| `Swimming` | automatic | `Flying`/' "Flying is not a state with a row"
expect_error 's/| `Swimming` | automatic | `Waiting`/| `Swimming` | automatic | `Reserved`/' "Reserved is not a state with a row"
expect_error 's/| `Standing` | 1 |/| `Standing` | 2 |/' "state 2 is named 'Swimming', not 'Standing'"
expect_error 's/2 `InWaterContext`/3 `InWaterContext`/' "unknown context group"
expect_error 's/`Holster` | `Waiting`/`Fire` | `Waiting`/' "Fire is not an action"
expect_error 's/| `Swimming` | automatic/| `Standing` | automatic/' "the transitions of Standing are split between groups"
expect_error 's/, `CanDrawPistol`/, CanDrawPistol/' "expected a \`name\`"

# The committed table: its header and its constant carry one digest.
committed=$(sed -n 's/^const uint64_t kPlayerTablesDigest = \(0x[0-9a-f]*\)ull;$/\1/p' "$player/player_tables.cpp")
[ -n "$committed" ] || fail "no digest constant in the committed table"
for f in "$player/player_states.h" "$player/player_tables.cpp"; do
  head -12 "$f" | tr '\n' ' ' | sed 's|// ||g' | grep -q "canonical text): ${committed}\." || fail "$f: header digest"
done
echo "the generator writes, checks and refuses as it should"
