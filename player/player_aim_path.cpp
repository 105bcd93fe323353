// The aim path of a throw or a lobbed power shot: the ballistic flight from the throw aim's yaw and pitch, cut
// where it strikes, its end as the aim target, and its drawing.
#include <algorithm>
#include <cmath>

#include "app/core/world_axes.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "models/drawing/model_highlight.h"
#include "player/player_aim_path.h"
#include "player/player_character.h"
#include "player/player_input.h"
#include "player/player_queries.h"
#include "player/player_record.h"
#include "render/shader/screen_quads.h"
#include "render/view.h"
#include "world/map_records.h"

namespace {

constexpr float kRadians = 0.017453292f;
constexpr float kGravity = 980.0f;  // game units a second squared, downwards (+z)

float HeadingDegrees(const Vec3& d) { return std::atan2(d.y, d.x) * kDegrees; }

bool LiftedPowerMode(int32_t power) { return power == 2 || power == 3; }

}  // namespace

Vec3 AimLaunchVelocity(float yawDegrees, float pitchDegrees) {
    const float s = std::sin(pitchDegrees * kRadians);
    const float v = s <= 0.5f ? 10.0f : 10.0f + 5.0f * (s - 0.5f);
    const float y = yawDegrees * kRadians;
    return MakeVec3(std::sin(y) * v, -std::cos(y) * v, s * v);
}

Vec3 BallisticAimPoint(const Vec3& start, const Vec3& velocity, float t) {
    return MakeVec3(start.x + velocity.x * 100.0f * t, start.y + velocity.y * 100.0f * t,
                    start.z - velocity.z * 100.0f * t + 0.5f * kGravity * t * t);
}

void Player::SetThrowAimMode(int32_t on) {
    if (on) {
        if (modeFlags & kModeThrowPath) return;
        modeFlags |= kModeThrowPath;
        aimYaw = HeadingDegrees(GetLookDirection()) + 90.0f;
        aimPitch = 30.0f;
    } else if (modeFlags & kModeThrowPath) {
        modeFlags &= ~kModeThrowPath;
        aimPathCount = 0;
        aimPathPhase = 0.0f;
    }
}

void Player::ComputeAimPath(const Vec3& start, bool powerShot, const Vec3& velocity) {
    constexpr int32_t kPoints = 256;
    Vec3 raw[kPoints];
    for (int32_t i = 0; i < kPoints; ++i) raw[i] = BallisticAimPoint(start, velocity, float(i) / 30.0f);
    const uint32_t filter = powerShot ? 17u : 4u;
    float length = 0.0f;
    int32_t kept = kPoints;
    for (int32_t i = 0; i + 1 < kPoints; ++i) {
        const Vec3 d = Vec3Sub(raw[i + 1], raw[i]);
        const float segment = Vec3Length(d);
        GameRayHit hit{};
        if (segment > 0.0f && GameRayCast(raw[i], Vec3Scale(d, 1.0f / segment), segment, filter, &hit) &&
            hit.fraction < 1.0f) {
            for (int32_t k = i + 1; k < kPoints - 1; ++k) raw[k] = hit.point;
            length += hit.fraction * segment;
            kept = i + 1;
            break;
        }
        length += segment;
    }
    if (LiftedPowerMode(waterPowers->Power())) {
        aimPathCount = kept;
        aimPathLength = length;
        for (int32_t i = 0; i < kept; ++i) aimPath[i] = Vec4{raw[i].x, raw[i].y, raw[i].z, 0.0f};
        return;
    }
    // One point every 100 units of path, the first at the start.
    aimPathLength = 0.0f;
    int32_t count = 0;
    aimPath[count++] = Vec4{raw[0].x, raw[0].y, raw[0].z, 0.0f};
    float next = 100.0f;
    for (int32_t i = 0; i + 1 < kept && count < kPoints; ++i) {
        const Vec3 d = Vec3Sub(raw[i + 1], raw[i]);
        const float segment = Vec3Length(d);
        const float from = aimPathLength;
        aimPathLength += segment;
        while (segment > 0.0f && next <= aimPathLength && count < kPoints) {
            const Vec3 p = Vec3Add(raw[i], Vec3Scale(d, (next - from) / segment));
            aimPath[count++] = Vec4{p.x, p.y, p.z, 0.0f};
            next += 100.0f;
        }
    }
    aimPathCount = count;
}

void Player::UpdatePowerShotAim() {
    const float centre = HeadingDegrees(GetLookDirection()) + 90.0f;
    aimYaw = centre;
    const Vec3 start = GetAimHandPosition();
    ComputeAimPath(start, true, AimLaunchVelocity(aimYaw, aimPitch));
    InputValue look = PlayerActionValue(kSetInGame, kInLook);
    const int32_t power = waterPowers->Power();
    if (power != 5 && (modeFlags & kModeThrowPath) && LiftedPowerMode(power)) {
        look.x *= 0.25f;
        look.y *= 0.25f;
    }
    aimYaw = std::clamp(aimYaw - 2.5f * look.x, centre - 45.0f, centre + 45.0f);
    aimPitch = std::clamp(aimPitch + 2.5f * look.y, 0.0f, 80.0f);
    Vec4 target{};
    Vec3 own{};
    bool has = false;
    if (waterPowers->CandidateId() == -1) {
        has = GetAimTargetPoint(target);
    } else if (waterPowers->OwnTargetPoint(own)) {
        target = Vec4{own.x, own.y, own.z, 0.0f};
        has = true;
    }
    CharacterController* character = PlayerCharacter();
    if (!has || !character) return;
    const Vec3 d = Vec3Normalise(Vec3Sub(MakeVec3(target.x, target.y, target.z), start));
    if (Vec3LengthSquared(d) > 0.0f) character->SetAimPitch(std::acos(std::clamp(d.z, -1.0f, 1.0f)) * kDegrees - 90.0f);
}

void Player::UpdateThrowableAim() {
    const ZWContent* held = GetHeldContent();
    // Nothing to throw: no path.
    if (!held) {
        aimPathCount = 0;
        return;
    }
    ComputeAimPath(MakeVec3(held->position.x, held->position.y, held->position.z), false,
                   AimLaunchVelocity(aimYaw, aimPitch));
    aimPathPhase += 1.0f / 30.0f;
    const float cycle = aimPathLength / 700.0f;
    if (cycle > 0.0f && aimPathPhase >= cycle) aimPathPhase -= cycle;
}

bool Player::GetAimTargetPoint(Vec4& out) const {
    if (modeFlags & kModeRemoteTarget) {
        out = remoteTarget;
        return true;
    }
    if (aimPathCount <= 0) return false;
    out = aimPath[std::min(aimPathCount, 256) - 1];
    return true;
}

void Player::DrawAimPath() const {
    const int32_t count = std::min(aimPathCount, 256);
    if (count < 1) return;
    // A held item with a model flies its ghosts along the path, unless a lifted power aims.
    const ZWContent* held = LiftedPowerMode(waterPowers->Power()) ? nullptr : GetHeldContent();
    const ModelInstanceHandle model = held ? ModelInstanceHandle(held->modelInstance) : 0;
    if (model > 0 && IsModelInstanceAlive(model)) {
        DrawModelGhostPath(model, aimPath, count, aimPathLength, aimPathPhase);
        return;
    }
    const uint32_t colour = waterPowers->CandidateId() != -1 ? 0x8000FF00u : 0x80FFFFFFu;
    Vec3 points[256];
    for (int32_t i = 0; i < count; ++i) points[i] = MakeVec3(aimPath[i].x, aimPath[i].y, aimPath[i].z);
    const Vec3 eye = MakeVec3(CurrentView.inverseView.m[3][0], CurrentView.inverseView.m[3][1],
                              CurrentView.inverseView.m[3][2]);
    DrawDebugLineStrip(eye, count, points, 3.0f, 0, colour, 0);
}
