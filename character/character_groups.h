#pragma once
// The character groups: the behaviour characters of each group (a pool of the character loading, 0 to 13) in their
// order in it, as the pools make them; 14 is no group. An NPC's group follows from its record and its actor, so
// the controllers can find their character's place in its group without the loading above them. Main thread.
#include <cstdint>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"

class CharacterController;
struct QenCharacterDef;

// What an NPC's group reads of its actor. The callers take it from the actor table (`NpcGroupActorOf`): this
// library holds no reference of its own to the table's code, which a program of it may link without.
struct NpcGroupActor {
    int32_t type;
    bool dead;
    const CharacterController* held;  // the character its controller holds
};
inline NpcGroupActor NpcGroupActorOf(const CActor& a) {
    return {int32_t(a.m_eType), a.IsDead(), a.m_pController ? a.m_pController->m_pCharacter : nullptr};
}

constexpr int32_t kCharacterGroupCount = 14;
constexpr int32_t kNoCharacterGroup = 14;
constexpr int32_t kCharacterGroupCapacity = 16;
// The NPC record's model variant word.
constexpr int32_t kNpcModelVariantWord = 16;

// The model kind of an actor type: 2 soldier, 3 passenger, 4 engineer, 5 Pyra, 6, 7 incidental, 8 construction
// robot, 9; -1 for a type with no character model.
int32_t GetModelKind(int32_t actorType);

// Member INDEX of GROUP is C from now on (null empties the place); the group's count reaches past it. Out of range:
// nothing.
void SetCharacterGroupMember(int32_t group, int32_t index, CharacterController* c);
void ClearCharacterGroups();
int32_t CharacterGroupCount(int32_t group);
CharacterController* CharacterGroupMember(int32_t group, int32_t index);
// The group holding C, and its place there through INDEX; kNoCharacterGroup and -1 when no group does.
int32_t CharacterGroupOf(const CharacterController* c, int32_t* index = nullptr);

// The group of record NPC of RECORDS: 0 for the record named "Marra"; a soldier or engineer 1 alive, dead the group
// of the character it holds (2 without one); a passenger by its model variant (0-4 and 5-9), 12 or 13 alive, dead
// the held character's group or 6 or 7; Pyra 3, the construction robot 4, type 14's body 11; an incidental
// character by its variant (0: 5, 1: 8, 2: 9, 3: 10). 14 for anything else, an index outside the records or a record
// without an actor (null).
int32_t NpcCharacterGroup(const std::vector<QenCharacterDef>& records, int32_t npc, const NpcGroupActor* actor);
// The same over the live map's NPC records (14 without a live map).
int32_t GetNpcCharacterGroup(int32_t npc, const NpcGroupActor* actor);
