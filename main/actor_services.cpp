#include "main/actor_services.h"

#include "game/actor_table.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/map.h"

namespace {

// The demo act's walking figure ("assets\props\figure_box").
constexpr uint32_t kDemoFigureUid = 2004;
// Not one of the game's actor types: the stand-in is nobody the other systems look for.
constexpr int32_t kActorStandIn = 100;

int32_t s_figureActorId = 0;

ZWContent* FigureContent(ZWMap& map) {
    for (int i = 0; i < map.GetContentCount(); ++i)
        if (ZWContent* c = map.GetContent(i); c && c->uid == kDemoFigureUid) return c;
    return nullptr;
}

// Position, region, facing, model and velocity (per 1/30-s frame, over the update's ticks; 0 for the first) from
// the item.
void FollowContent(ZWMap& map, const ZWContent& c, CActor& a, float ticks) {
    const Vec3 p = MakeVec3(c.position.x, c.position.y, c.position.z);
    a.velocity = ticks > 0.0f ? Vec3Scale(Vec3Sub(p, a.position), 1.0f / ticks) : MakeVec3(0, 0, 0);
    a.position = p;
    const Vec3 facing = MakeVec3(c.orientationA.x, c.orientationA.y, c.orientationA.z);
    if (Vec3LengthSquared(facing) > 0.0f) a.facing = Vec3Normalise(facing);
    a.modelHandle = c.modelInstance;
    a.region = map.GetRegionAtFocus(p);
}

void OnStartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    CActorManager* actors = GetActorManager();
    if (!map || actors->GetPlayer() || actors->FindActorById(s_figureActorId)) return;
    const ZWContent* c = FigureContent(*map);
    if (!c) return;
    CActor* a = actors->AddActor(kActorStandIn, "figure_box");
    if (!a) return;
    FollowContent(*map, *c, *a, 0.0f);
    s_figureActorId = a->runningId;
    PlayerActorSetup(*a);
}

void OnPlayEnds(void*) {
    GetActorManager()->Clear();
    s_figureActorId = 0;
}

void FollowFigurePhase(const GameFrameContext& frame, void*) {
    ZWMap* map = GetLiveMap();
    CActor* a = GetActorManager()->FindActorById(s_figureActorId);
    const ZWContent* c = map && a ? FigureContent(*map) : nullptr;
    if (c) FollowContent(*map, *c, *a, frame.ticks);
}

}  // namespace

int InstallActorServices() {
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, OnPlayEnds, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, OnPlayEnds, nullptr);
    // Before the cameras' update in the same phase.
    ok &= RegisterGamePhaseHook(kPhaseUpdate3, FollowFigurePhase, nullptr);
    return ok;
}
