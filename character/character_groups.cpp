#include "character/character_groups.h"

#include <cstring>

#include "world/game_map.h"
#include "world/map.h"

namespace {

struct CharacterGroupTable {
    int32_t count[kCharacterGroupCount] = {};
    CharacterController* members[kCharacterGroupCount][kCharacterGroupCapacity] = {};
};
CharacterGroupTable s_groups;

bool GroupInRange(int32_t group) { return group >= 0 && group < kCharacterGroupCount; }

}  // namespace

int32_t GetModelKind(int32_t actorType) {
    switch (actorType) {
    case ActorType_Cindral: return 2;
    case ActorType_Passenger: return 3;
    case ActorType_Engineer: return 4;
    case ActorType_Pyra: return 5;
    case 13: return 6;
    case ActorType_Incidental: return 7;
    case ActorType_ConstructionBot: return 8;
    case 14: return 9;
    default: return -1;
    }
}

void SetCharacterGroupMember(int32_t group, int32_t index, CharacterController* c) {
    if (!GroupInRange(group) || index < 0 || index >= kCharacterGroupCapacity) return;
    s_groups.members[group][index] = c;
    if (c && s_groups.count[group] <= index) s_groups.count[group] = index + 1;
}

void ClearCharacterGroups() { s_groups = CharacterGroupTable{}; }

int32_t CharacterGroupCount(int32_t group) { return GroupInRange(group) ? s_groups.count[group] : 0; }

CharacterController* CharacterGroupMember(int32_t group, int32_t index) {
    return GroupInRange(group) && index >= 0 && index < s_groups.count[group] ? s_groups.members[group][index] : nullptr;
}

int32_t CharacterGroupOf(const CharacterController* c, int32_t* index) {
    if (index) *index = -1;
    if (!c) return kNoCharacterGroup;
    for (int32_t g = 0; g < kCharacterGroupCount; ++g)
        for (int32_t i = 0; i < s_groups.count[g]; ++i)
            if (s_groups.members[g][i] == c) {
                if (index) *index = i;
                return g;
            }
    return kNoCharacterGroup;
}

int32_t NpcCharacterGroup(const std::vector<QenCharacterDef>& records, int32_t npc, const NpcGroupActor* a) {
    if (npc < 0 || size_t(npc) >= records.size()) return kNoCharacterGroup;
    const QenCharacterDef& record = records[size_t(npc)];
    if (std::strncmp(record.Name(), "Marra", 32) == 0) return 0;
    if (!a) return kNoCharacterGroup;
    const int32_t variant = int32_t(record.words[kNpcModelVariantWord]);
    const int32_t held = a->held ? CharacterGroupOf(a->held) : kNoCharacterGroup;
    switch (GetModelKind(a->type)) {
    case 2:
    case 4:
        if (!a->dead) return 1;
        return held != kNoCharacterGroup ? held : 2;
    case 3:
        if (variant < 0 || variant > 9) return kNoCharacterGroup;
        if (!a->dead) return variant <= 4 ? 12 : 13;
        return held != kNoCharacterGroup ? held : (variant <= 4 ? 6 : 7);
    case 5: return 3;
    case 8: return 4;
    case 9: return 11;
    case 7:
        switch (variant) {
        case 0: return 5;
        case 1: return 8;
        case 2: return 9;
        case 3: return 10;
        default: return kNoCharacterGroup;
        }
    default: return kNoCharacterGroup;
    }
}

int32_t GetNpcCharacterGroup(int32_t npc, const NpcGroupActor* actor) {
    const QenMap* map = dynamic_cast<const QenMap*>(GetLiveMap());
    return map ? NpcCharacterGroup(map->m_npcs, npc, actor) : kNoCharacterGroup;
}
