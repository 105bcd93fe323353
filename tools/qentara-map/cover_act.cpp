// "qentara-map cover OUT": the cover fight fixture act. The demo act with room 2 laid out for a fight inside the one
// room: two cargo stacks side by side make a wide front cover between the door and the room's middle, the demo's
// stack stands behind it to the north-east as the back cover, and room 2's floor box goes to room 1 (its ring would
// cut the stacks' faces). The guard and the captain weigh a new position from cover (bit 2 of their records' byte
// 308) and keep covers 150 off their target (their close range, 1.5 m), so the 4-m room holds covers from her
// standing inside it. The stacks are solid: the front cover's far side opens only its end beyond the second stack
// (the first stack shuts the other), so the fight is laid out south of the door, where she stands past that end. The
// guard starts beyond that end too, where he sees her past the pair and walks north to the cover, not toward her.
// The soldiers guard (their records name no tactic) as the cover cycle starts from his post.
#include "tools/qentara-map/cover_act.h"

#include <cstring>
#include <memory>
#include <new>

#include "ai/actors/ai_enums.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kGuardNpcUid = 9101, kCaptainNpcUid = 9103, kGuardTeamUid = 9001;
constexpr uint32_t kFrontStackUids[2] = {2017, 2018}, kRoom2BoxUid = 2002, kSignUid = 2006, kSignHingeUid = 8013;
// The NPC record's combat flags (bit 2: a new position weighed from cover) and its close range in metres.
constexpr int kCombatFlagWord = 77, kCloseRangeWord = 80;
constexpr uint32_t kSeeksPositionInCover = 4u;

// Moves an NPC's start in the area's "Initial" list (its point and facing).
bool MoveStart(QenMap& map, uint32_t npcUid, float x, float y, float fx, float fy) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    for (int i = 0; i < sets.Count(); ++i) {
        ZWListSet* s = sets.At(i);
        if (std::strncmp(s->name, "Initial", sizeof s->name) != 0) continue;
        for (int j = 0; j < s->values[0].Count() && j < s->entries[1].Count(); ++j) {
            if (*s->values[0].At(j) != npcUid) continue;
            ZWListSetEntry* e = s->entries[1].At(j);
            e->words[1] = FloatAsWord(x);
            e->words[2] = FloatAsWord(y);
            e->words[kStartFacingWord] = FloatAsWord(fx);
            e->words[kStartFacingWord + 1] = FloatAsWord(fy);
            return true;
        }
    }
    return false;
}

// A further stack of the cargo stack's asset, turned as it is, standing on room 2's floor.
bool AddStack(QenMap& map, const ZWContent& model, uint32_t uid, float x, float y) {
    const Vec4 at = {x, y, model.position.z, 0.0f};
    const int i = map.AddContent(model.orientationB, model.assetRef & 0xffff, model.attributes, at, model.orientationA, 0);
    ZWContent* c = map.GetContent(i);
    if (!c) return false;
    c->uid = uid;
    UidTableAdd(kUidContent, uid, i);
    return true;
}

}  // namespace

std::vector<uint8_t> MakeCoverActFile() {
    std::unique_ptr<QenMap> map(new (std::nothrow) QenMap);
    if (!map || !ZWBuildDemoAct(*map)) return {};
    map->SelectAreaQuiet(0);
    int found = 0;
    for (QenCharacterDef& d : map->m_npcs) {
        if (d.Uid() != kGuardNpcUid && d.Uid() != kCaptainNpcUid) continue;
        d.words[kCombatFlagWord] |= kSeeksPositionInCover;
        d.words[kCloseRangeWord] = FloatAsWord(1.5f);
        // The act's soldiers patrol; here their records name no tactic, so the idle team guards and the guard stands
        // at his start when she comes, not on his round.
        d.words[kQenNpcTacticWord] = uint32_t(Tactic_None);
        ++found;
    }
    if (found != 2) return {};
    // The guard leads the team (the act's leader is the captain): the fight in room 2 is his, and so are the team's
    // orders heard in it (a leader kept out of play, without a body, says none).
    QenAreaGameData* area = map->Area(0);
    if (!area) return {};
    QenTeamRecord* team = nullptr;
    for (QenTeamRecord& t : area->teams)
        if (t.uid == kGuardTeamUid) team = &t;
    if (!team || team->npcs.empty() || team->npcs[0] != kGuardNpcUid) return {};
    team->value1 = 0;
    // Room 2's floor box goes to room 1's corner by the door: its ring would cut the stacks' faces.
    ZWContent* box = map->GetContent(map->FindIndexByUid(kUidContent, kRoom2BoxUid));
    ZWContent* stack = map->GetContent(map->FindIndexByUid(kUidContent, kDemoCargoStackUid));
    if (!box || !stack) return {};
    box->position = box->savedPosition = {340.0f, 60.0f, box->position.z, 0.0f};
    // The swinging sign and its hinge go 160 east, into the room's far corner: shot at, the sign swung across the
    // guard's walk to the front cover and stopped it.
    ZWContent* sign = map->GetContent(map->FindIndexByUid(kUidContent, kSignUid));
    const int hingeIndex = map->FindIndexByUid(kUidConstraint, kSignHingeUid);
    ZWConstraint* hinge = hingeIndex >= 0 ? map->m_constraints.At(0, hingeIndex) : nullptr;
    if (!sign || !hinge) return {};
    sign->position.x = sign->savedPosition.x = sign->position.x + 160.0f;
    hinge->position.x += 160.0f;
    // The back stack (the demo's) and the two of the front cover, all square to the door's wall. The front pair
    // overlaps by 14: settled at its far side the guard's character opens the side toward her, where at a single
    // stack there its cover opened neither side and the peek waited for ever.
    stack->position = stack->savedPosition = {705.0f, 145.0f, stack->position.z, 0.0f};
    const ZWContent model = *stack;
    if (!AddStack(*map, model, kFrontStackUids[0], 545.0f, 175.0f) ||
        !AddStack(*map, model, kFrontStackUids[1], 545.0f, 265.0f))
        return {};
    if (!MoveStart(*map, kGuardNpcUid, 665.0f, 360.0f, -1.0f, 0.0f) ||
        !MoveStart(*map, kCaptainNpcUid, 470.0f, 340.0f, 1.0f, 0.0f))
        return {};
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}
