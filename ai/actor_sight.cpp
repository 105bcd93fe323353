#include "ai/actor_sight.h"

#include <vector>

#include "ai/actor_perception.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "app/core/console.h"

namespace {
std::vector<int32_t> s_sighted;  // running ids of NPCs that have seen the player this level

bool Sighted(int32_t id) {
    for (const int32_t s : s_sighted)
        if (s == id) return true;
    return false;
}
}  // namespace

void AIWatchPlayerSightings() {
    CActorManager* m = GetActorManager();
    CActor* player = m->GetPlayer();
    if (!player) return;
    for (int i = 0; i < CActorManager::kActorCount; ++i) {
        CActor* a = m->LiveActorAt(i);
        if (!a || a == player || !a->IsHumanoid() || !a->GetCharacter() || a->IsDead()) continue;
        if ((a->m_iId & 7) != AIFramePhase || Sighted(a->m_iId)) continue;
        int32_t part = 0;
        uint8_t peripheral = 0;
        const bool seen = CanSeeActor(a, player, &part, true, false, &peripheral);
        if (part == 0) continue;  // no sight line reached her body
        s_sighted.push_back(a->m_iId);
        const Vec3 p = a->GetPosition();
        VisibilityFactors f = {};
        const float score = GetVisibilityScore(a, player, &f);
        ConsolePrint("AI: actor %d \"%s\" in region %d has a sight line to the player's actor %d (probe %d), "
                     "visibility %.2f (light %.2f): %s, %.0f units away\n",
                     a->m_iId, a->m_szName, a->m_iRegion, player->m_iId, part, score, f.lighting,
                     seen ? "seen" : peripheral ? "glimpsed at the side" : "too dim to be seen",
                     Vec3Length(Vec3Sub(player->GetPosition(), p)));
    }
}

void ResetAIPlayerSightings() { s_sighted.clear(); }
int AIPlayerSightingCount() { return int(s_sighted.size()); }
