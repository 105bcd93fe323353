#include <algorithm>

#include "ai/actors/actor_manager.h"
#include "ai/ai_task_list.h"
#include "ai/target_list.h"
#include "ai/ai_manager.h"
#include "character/character_groups.h"
#include "game/game_flow.h"
#include "world/map.h"

namespace {

constexpr float kNoCindralDistance = 99999.797f;

bool LivingCindral(const CActor& a) { return a.m_eType == ActorType_Cindral && a.m_fHealth > 0.0f; }

template <class Fn>
void ForEachCharacterActor(Fn&& fn) {
    CActorManager* actors = GetActorManager();
    if (!actors) return;
    for (CActor& a : actors->Actors())
        if (a.GetCharacter()) fn(a);
}

}  // namespace

int CindralAlertLevel() {
    CActorManager* actors = GetActorManager();
    if (!actors) return 0;
    int level = 0;
    for (const CActor& a : actors->Actors()) {
        const CAIController* c = a.m_pController;
        if (!LivingCindral(a) || !c) continue;
        if (level == 0 && (c->HasTaskKind(Task_Investigate) || c->HasTaskKind(Task_RunToInvestigate))) level = 1;
        const CActor* target = c->GetCurrentTarget();
        if (level < 2 && target && target->m_eType == ActorType_Player && c->m_pTargets->count > 0) level = 2;
    }
    return level;
}

bool IsActorKnownInRegion(const CActor* actor, int region) {
    bool known = false;
    ForEachCharacterActor([&](const CActor& a) {
        if ((region == -1 || a.m_iRegion == region) && a.m_pController && a.m_pController->m_pTargets &&
            a.m_pController->m_pTargets->Contains(actor))
            known = true;
    });
    return known;
}

float DistanceToNearestCindral() {
    CActorManager* actors = GetActorManager();
    const CActor* player = actors ? actors->GetPlayer() : nullptr;
    if (!player) return -1.0f;
    float best = 1e10f;
    for (const CActor& a : actors->Actors())
        if (LivingCindral(a)) best = std::min(best, Vec3Length(Vec3Sub(a.GetPosition(), player->GetPosition())));
    return best >= 1e10f || best > kNoCindralDistance ? -1.0f : best;
}

bool IsPositionInTeamZone(const CTeamManager& team, const Vec3& point) {
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    const std::vector<int32_t>& rects = team.m_aAttackRects.empty() ? team.m_aPatrolRects : team.m_aAttackRects;
    // 2 units up from the point (z down): a point on a floor is over that floor's rectangle.
    const int r = map->FindRectAtFocus(MakeVec3(point.x, point.y, point.z - 2.0f));
    for (int32_t v : rects)
        if (r >= 0 && v == r) return true;
    return false;
}

int CountActorsInRegion(int region) {
    int n = 0;
    ForEachCharacterActor([&](const CActor& a) { n += a.m_iRegion == region; });
    return n;
}

int CharacterSlotIndex(const CActor* actor) {
    const CharacterController* c = actor ? actor->GetCharacter() : nullptr;
    if (!c || !actor->m_pController) return -1;
    const NpcGroupActor of = NpcGroupActorOf(*actor);
    const int32_t group = GetNpcCharacterGroup(actor->m_pController->m_iNpcRecord, &of);
    if (group == 0 || group == kNoCharacterGroup) return -1;
    int32_t index = -1;
    return CharacterGroupOf(c, &index) == group ? index : -1;
}

AIServiceHooks g_AIServiceHooks = {};

void ReleaseServiceRequest(int32_t id) {
    if (id >= 0 && g_AIServiceHooks.release) g_AIServiceHooks.release(id);
}
void AbortServiceRequest(int32_t id) { ReleaseServiceRequest(id); }
int CountPendingServices(const CActor* requester) {
    return g_AIServiceHooks.countPending ? g_AIServiceHooks.countPending(requester) : 0;
}

bool IsCombatArena() {
    if (GameFlowStage.stage == 40 || GameFlowStage.stage == 41) return true;
    return GameFlowStage.sw == 0 && GameFlowStage.levelCode == 0x700;
}
