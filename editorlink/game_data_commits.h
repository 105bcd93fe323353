#pragma once
// The game data the live game map carries, edited by commits that no map applier takes: teams (per area, uid
// table 21), NPC definitions (uid table 38), NPC inventory sets, flash-light presets, item definitions, the fixed
// settings blocks, debris groups (uid table 53), the region water volumes (per area) and the area's collectables
// (uid table 37) and objectives (uid table 36), and the damage presets (by index). The chain's fallback.
// Every kind is consumed whatever its payload: a name, uid or index that finds nothing, a count the payload does
// not hold or an entry number outside its block changes nothing.
#include <cstdint>
#include <string>

class ZWMap;
class QenMap;
struct ZWCommit;

// The chain's fallback: applies the game-data kinds to a game map; any other kind (or map) is left alone.
void ApplyGameDataCommit(ZWMap& map, const ZWCommit& commit);
// The same, saying whether the kind was one of the game data's (applied or consumed without a change).
bool ApplyGameDataKinds(QenMap& map, const ZWCommit& commit);
// The damage-preset kind (0x40000407): payload word 0 the preset index, word 1 the operation (0-10).
void ApplyDamagePresetCommit(QenMap& map, const ZWCommit& commit);
// Whether a commit id's kind is one of the game data's.
bool IsGameDataCommitKind(uint32_t id);
// The body text of a game-data kind's description (without the area prefix); false for any other kind. Texts
// stop at the payload's end and words past it read as 0.
bool DescribeGameDataCommit(const ZWCommit& commit, std::string& text);

// Bounds of the lists these commits grow.
constexpr int kGameDataListCap = 4096;
