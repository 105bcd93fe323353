#include "gameplay/actor_bearings_command.h"

#include <cmath>
#include <cstdio>

#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "player/player_record.h"
#include "player/player_targeting.h"
#include "world/map.h"

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kChestHeight = 120.0f;  // the aim's chest zone above the feet

float WrapDegrees(float d) {
    while (d > 180.0f) d -= 360.0f;
    while (d < -180.0f) d += 360.0f;
    return d;
}

// Whether the aim's ray from the eye reaches the actor's chest with nothing before it (her own body is passed).
bool InSight(const Vec3& eye, const CActor& a, const Vec3& chest, float distance) {
    if (!(distance > 1.0f)) return true;
    const Vec3 d = Vec3Scale(Vec3Sub(chest, eye), 1.0f / distance);
    GameRayHit hit{};
    if (!PlayerAimRayCast(eye, d, distance + 20.0f, &hit)) return true;
    const AimTargetRecord t = AimTargetOfHit(hit);
    return (t.kind == kAimTargetPerson && t.id == a.handle) || hit.distance >= distance - 30.0f;
}

// The point an actor's bearing is taken to: the chest zone above a standing actor's feet; a dead one's body where
// its ragdoll lies (the body of its first spine bone), so that the aim can be put on it.
Vec3 AimPoint(const CActor& a) {
    if (const CharacterController* c = a.IsDead() ? a.GetCharacter() : nullptr) {
        const CharacterController::RagdollBoneSet& bones = c->ragdollBones;
        const int32_t bone = bones.spineCount > 0 ? bones.spine[0] : bones.pelvis;
        bool has = false;
        const Vec4 p = bone >= 0 ? c->GetBoneBodyPosition(bone, &has) : Vec4{};
        if (has) return PhysicsToGame(MakeVec3(p.x, p.y, p.z));
    }
    return MakeVec3(a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z - kChestHeight);
}

int BearingsCommand(const char*, void*) {
    for (const std::string& line : BearingsLines()) ConsolePrint("Bearings: %s\n", line.c_str());
    return 1;
}

}  // namespace

std::vector<std::string> BearingsLines() {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    CActorManager* actors = GetActorManager();
    if (!camera || !actors) return {"no game camera in play"};
    std::vector<std::string> lines;
    char text[256];
    const ZWCameraView steady = camera->GetSteadyView();
    const Vec3 eye = steady.position, view = Vec3Sub(steady.target, eye);
    const float flat = std::sqrt(view.x * view.x + view.y * view.y);
    std::snprintf(text, sizeof text, "camera at (%.0f, %.0f, %.0f), heading %.1f, pitch %.1f", eye.x, eye.y, eye.z,
                  std::atan2(view.x, view.y) * kDegrees, std::atan2(-view.z, flat) * kDegrees);
    lines.emplace_back(text);
    for (const CActor& a : actors->Actors()) {
        const Vec3 chest = AimPoint(a);
        const ActorBearing b = BearingTo(eye, view, chest);
        const bool dead = a.IsDead();
        std::snprintf(text, sizeof text, "%s (%d)%s at (%.0f, %.0f, %.0f), health %.2f, right %.1f, up %.1f, %.0f away, %s",
                      a.m_szName, int(a.m_iId), &a == g_Player.actor ? " the player" : "", a.m_vPosition.x,
                      a.m_vPosition.y, a.m_vPosition.z, a.m_fHealth, b.right, b.up, b.distance,
                      dead ? "dead" : InSight(eye, a, chest, b.distance) ? "in sight" : "hidden");
        lines.emplace_back(text);
    }
    return lines;
}

ActorBearing BearingTo(const Vec3& eye, const Vec3& view, const Vec3& point) {
    const Vec3 d = Vec3Sub(point, eye);
    const float flat = std::sqrt(d.x * d.x + d.y * d.y), viewFlat = std::sqrt(view.x * view.x + view.y * view.y);
    ActorBearing b{};
    b.distance = Vec3Length(d);
    b.right = flat > 0.0f && viewFlat > 0.0f ? WrapDegrees((std::atan2(d.x, d.y) - std::atan2(view.x, view.y)) * kDegrees)
                                             : 0.0f;
    b.up = (std::atan2(-d.z, flat) - std::atan2(-view.z, viewFlat)) * kDegrees;
    return b;
}

void InstallActorBearingsCommand() { static KSLConsoleCallback command("qenta.bearings", BearingsCommand); }
