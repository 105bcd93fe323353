// The remote target of the water powers: a marker pushed out and pulled in with the look stick that follows the
// floor and the water surface, and the power aim's pitch.
#include <algorithm>
#include <cmath>

#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "ai/actors/actor_manager.h"
#include "game/game_flow.h"
#include "physics/physics_characters.h"
#include "platform/physics/phys_body.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/spatial/map_ray.h"
#include "world/water_surface.h"

namespace {

const ZWCameraObject* DefaultCamera() {
    ZWMap* map = GetLiveMap();
    return map ? GetCurrentGameCamera(*map) : nullptr;
}

Vec3 Horizontal(const Vec3& v, const Vec3& fallback) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 0.0f && std::isfinite(l) ? MakeVec3(v.x / l, v.y / l, 0.0f) : fallback;
}

Vec3 CameraView(const ZWCameraObject* c) {
    if (!c) return MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 d = Vec3Sub(c->GetTarget(), c->GetPosition());
    return Vec3LengthSquared(d) > 0.0f ? Vec3Normalise(d) : MakeVec3(1.0f, 0.0f, 0.0f);
}

Vec3 Facing(const CActor* a) {
    return a ? Horizontal(a->m_vFacing, MakeVec3(1.0f, 0.0f, 0.0f)) : MakeVec3(1.0f, 0.0f, 0.0f);
}

float SurfaceAt(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    return map ? QueryWaterSurfaceHeight(*map, p) : kNoWaterSurface;
}

bool InvertLook() { return GameOptions.invertLook != 0; }

void SetCharacterAimPitchTowards(const Vec3& from, const Vec3& to) {
    CharacterController* character = PlayerCharacter();
    const Vec3 d = Vec3Normalise(Vec3Sub(to, from));
    if (character && Vec3LengthSquared(d) > 0.0f)
        character->SetAimPitch(std::acos(std::clamp(d.z, -1.0f, 1.0f)) * kDegrees - 90.0f);
}

}  // namespace

Vec3 Player::GetAimHandPosition() const {
    CharacterController* character = PlayerCharacter();
    if (character && g_PhysicsCharacterHooks.trackedBoneBody)
        if (const PhysRigidBody* b = g_PhysicsCharacterHooks.trackedBoneBody(character, 1))
            return PhysicsToGame(b->GetPosition());
    return GetPlayerPosition(*this);
}

void Player::SetRemoteTargetMode(int32_t on) {
    if (on) {
        if (modeFlags & kModeRemoteTarget) return;
        modeFlags |= kModeRemoteTarget;
        const Vec3 f = actor ? actor->m_vFacing : GetLookDirection();
        const float d = kRemoteDistanceMin + 200.0f;
        const Vec3 p = GetPlayerPosition(*this);
        remoteDistance = d;
        remoteTarget = Vec4{p.x + f.x * d, p.y + f.y * d, p.z + f.z * d, 0.0f};
        remoteAngle = 0.0f;
        remoteHeading = std::atan2(f.y, f.x) * kDegrees;
    } else if (modeFlags & kModeRemoteTarget) {
        modeFlags &= ~kModeRemoteTarget;
        remoteAngle = 0.0f;
        const Vec3 f = Facing(actor);
        remoteHeading = std::atan2(f.y, f.x) * kDegrees;
    }
}

Vec3 Player::SteerRemoteTarget(float dt) {
    const Vec3 player = GetPlayerPosition(*this);
    const ZWCameraObject* camera = DefaultCamera();
    const Vec3 view = CameraView(camera);
    const bool candidate = waterPowers->CandidateId() != -1;
    Vec3 dir;
    if (modeFlags & kModeRemoteTarget) {
        const InputValue look = PlayerActionValue(kSetInGame, kInLook);
        InputValue move = PlayerActionValue(kSetInGame, kInMovement);
        float turn = look.x * (candidate ? 30.0f : 90.0f) * dt;
        float push = look.y * 900.0f * dt;
        if (InvertLook()) {
            push = -push;
            move.y = -move.y;
        }
        // The mouse's deltas are scaled by the options' sensitivity s: 30 / s / 12.
        if (g_InputActionMap.controlScheme == 1) {
            const float s = InputPointerAndMouseState.mouseSensitivity[0];
            const float scale = s > 0.0f ? 30.0f / s / 12.0f : 1.0f;
            turn *= scale;
            push *= scale;
        }
        if (move.x != 0.0f || move.y != 0.0f) remoteAngle = 0.0f;
        else remoteAngle += turn;
        const Vec3 v = MakeVec3(remoteTarget.x - player.x, remoteTarget.y - player.y, 0.0f);
        const float h = std::sqrt(v.x * v.x + v.y * v.y);
        remoteDistance = h;
        const float e = h + push;
        if ((e >= kRemoteDistanceMin && e <= kRemoteDistanceMax) || (e < kRemoteDistanceMin && push > 0.0f) ||
            (e > kRemoteDistanceMax && push < 0.0f))
            remoteDistance = e;
        if (e < kRemoteDistanceMin && move.y > 0.0f) remoteDistance = kRemoteDistanceMin + 0.01f;
        dir = Horizontal(v, Facing(actor));
        if (remoteTurnOverride) {
            const Vec3 c = Horizontal(view, dir);
            const float dot = std::min(dir.x * c.x + dir.y * c.y, 1.0f);
            const float angle = std::acos(std::max(dot, -1.0f)) * kDegrees;
            remoteTurnAngle = (dir.x * c.y - dir.y * c.x) < 0.0f ? -angle : angle;
            if (waterPowerFirstTrigger > 0.0f) {
                const float r = remoteTurnAngle / kDegrees, cs = std::cos(r), sn = std::sin(r);
                dir = MakeVec3(dir.x * cs - dir.y * sn, dir.x * sn + dir.y * cs, 0.0f);
            }
        }
    } else {
        dir = Facing(actor);
        remoteAngle = 0.0f;
        remoteDistance = kRemoteDistanceMin + 200.0f;
        const Vec3 eye = camera ? camera->GetPosition() : player;
        remoteTarget.z = eye.z + view.z * Vec3Dot(view, dir) * (kRemoteDistanceMin + 200.0f);
    }
    remoteHeading = std::atan2(dir.y, dir.x) * kDegrees;
    return dir;
}

void Player::FollowRemoteTarget(float dt, float previousZ, const Vec3& direction) {
    const Vec3 player = GetPlayerPosition(*this);
    const bool remote = (modeFlags & kModeRemoteTarget) != 0;
    auto place = [&](float distance) {
        const float z = remote ? player.z + direction.z * distance : remoteTarget.z;
        return MakeVec3(player.x + direction.x * distance, player.y + direction.y * distance, z);
    };
    Vec3 p = place(remoteDistance);
    ZWMap* map = GetLiveMap();
    if (map) {
        ZWMapRayHit hit{};
        // Along the floor the ray starts and ends a little above it, inside the rectangles.
        const Vec3 lift = MakeVec3(0.0f, 0.0f, -kRectProbeRaise);
        const float c = map->CastRay(ZWMapRay{Vec3Add(player, lift), Vec3Add(p, lift), kZWRayDoorsBlock}, hit);
        if (c >= 0.0f && c < 1.0f) {
            remoteDistance *= c;
            p = place(remoteDistance);
        }
    }
    remoteTarget = Vec4{p.x, p.y, p.z, 0.0f};
    // The floor under the target: the rectangle of the player's region that holds it.
    float floor = p.z;
    if (map) {
        const int32_t rect = PlayerRectAtPoint(player);
        const int32_t region = rect >= 0 ? map->GetRectRegion(rect) : -1;
        for (int32_t i = 0, n = region >= 0 ? map->GetRegionRectCount(region) : 0; i < n; ++i) {
            const ZWRect* r = map->GetRect(map->GetRegionRect(region, i));
            if (r && r->ContainsPoint(p)) {
                floor = r->base;
                break;
            }
        }
    }
    const float w = SurfaceAt(p);
    float ground = (w == kNoWaterSurface || floor <= -w) ? floor - 10.0f : -w;
    if (!remote) ground = std::min(ground, remoteTarget.z);
    if (waterPowerFirstTrigger == 0.0f) remoteGround = ground + 10.0f;
    remoteRise = remoteRise < waterPowerFirstTrigger ? remoteRise + 5.0f * dt : waterPowerFirstTrigger;
    remoteRise = std::clamp(remoteRise, 0.0f, 1.0f);
    const float y = remoteGround - 600.0f * remoteRise;
    const float speed = std::fabs(previousZ - y) < 150.0f ? 100.0f : 500.0f;
    const float step = speed * dt;
    remoteTarget.z = previousZ < y ? std::min(previousZ + step, y) : std::max(previousZ - step, y);
}

void Player::UpdatePowerAim(float dt) {
    remoteTargetValid = 0;
    const bool candidate = waterPowers->CandidateId() != -1;
    const bool remote = (modeFlags & kModeRemoteTarget) != 0;
    if (!candidate && !remote) {
        float y = PlayerActionValue(kSetInGame, kInLook).y;
        if (InvertLook()) y = -y;
        aimPitch = std::clamp(aimPitch + y * dt * 120.0f, -50.0f, 60.0f);
    }
    const CharacterController* character = PlayerCharacter();
    if (!(remote || ((modeFlags & kModeWaterPowers) && waterPowers->Power() == 3))) return;
    if (character && character->IsInCover()) return;
    const ZWCameraObject* camera = DefaultCamera();
    const Vec3 view = CameraView(camera);
    const Vec3 eye = camera ? camera->GetPosition() : GetPlayerPosition(*this);
    if (waterPowerFirstTrigger <= 0.0f) {
        Vec3 hit{};
        if (QueryWaterSegmentCrossing(eye, Vec3Add(eye, Vec3Scale(view, 10000.0f)), &hit)) {
            remoteTarget = Vec4{hit.x, hit.y, hit.z, 0.0f};
            remoteTargetValid = 1;
        }
    } else {
        remoteTargetValid = SurfaceAt(MakeVec3(remoteTarget.x, remoteTarget.y, remoteTarget.z)) != kNoWaterSurface;
    }
    const Vec3 player = GetPlayerPosition(*this);
    if (remoteTargetValid) {
        const float dx = remoteTarget.x - player.x, dy = remoteTarget.y - player.y;
        const float h = std::sqrt(dx * dx + dy * dy);
        if (h < kRemoteDistanceMin) {
            const Vec3 c = Horizontal(view, MakeVec3(1.0f, 0.0f, 0.0f));
            remoteTarget = Vec4{player.x + c.x * kRemoteDistanceMin, player.y + c.y * kRemoteDistanceMin,
                                remoteTarget.z, 0.0f};
        } else if (h > kRemoteDistanceMax) {
            remoteTargetValid = 0;
        }
        aimPitch = -std::atan2(view.z, std::sqrt(view.x * view.x + view.y * view.y)) * kDegrees;
    }
    const float z0 = remoteTarget.z;
    const Vec3 dir = SteerRemoteTarget(dt);
    FollowRemoteTarget(dt, z0, dir);
    const Vec3 hand = GetAimHandPosition();
    if (remote) {
        const float hx = remoteTarget.x - hand.x, hy = remoteTarget.y - hand.y;
        const float a = std::atan2(-(remoteTarget.z - hand.z), std::sqrt(hx * hx + hy * hy)) * kDegrees;
        const float step = 45.0f * dt;
        aimPitch = aimPitch < a ? std::min(aimPitch + step, a) : std::max(aimPitch - step, a);
        aimPitch = std::clamp(aimPitch, -50.0f, 60.0f);
    }
    Vec3 target{};
    bool has = true;
    if (!candidate) {
        Vec4 t{};
        if (remote && camera) target = camera->GetTarget();
        else if ((has = GetAimTargetPoint(t))) target = MakeVec3(t.x, t.y, t.z);
    } else {
        has = waterPowers->OwnTargetPoint(target);
    }
    if (has) SetCharacterAimPitchTowards(hand, target);
}
