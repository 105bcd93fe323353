// What the powers do to the world: the push at a point (bodies, ragdolls, windows), the pull of the column on its
// target, and the reach test the physics step asks first.
#include <algorithm>
#include <cmath>

#include "water/water_powers.h"

namespace {

float LengthSq(const Vec4& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

Vec4 NormalisedOrZero(const Vec4& v) {
    const float l2 = LengthSq(v);
    if (!(l2 > 0.0f) || !std::isfinite(l2)) return Vec4{};
    const float k = 1.0f / std::sqrt(l2);
    return Vec4{v.x * k, v.y * k, v.z * k, 0.0f};
}

Vec4 GamePoint(const Vec3& p) { return Vec4{p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f, 0.0f}; }

}  // namespace

bool WaterPowerSystem::IsWithinShapeBound(const Vec4& point, int kind, float extra) const {
    if (kind < 0 || kind > 3) return true;
    const Vec4 d{point.x - centre_.x, point.y - centre_.y, point.z - centre_.z, 0.0f};
    return boundRadius_[kind] * boundRadius_[kind] + extra * extra >= LengthSq(d);
}

Vec4 WaterPowerSystem::ApplyWaterPowerForce(const Vec3& point, float dt, int32_t id, int32_t isCharacter, int32_t bone,
                                            int32_t lineOfSight) const {
    (void)bone;
    Vec4 out{};
    const Vec4 P = GamePoint(point);
    uint32_t mask = 1u << 4;
    for (int k = 0; k < 4; ++k)
        if (IsWithinShapeBound(P, k)) mask |= 1u << k;

    // Sphere pushes.
    if (enabled_) {
        const int32_t n = std::min(shapeSphereCount_ + thrownBodyCount_, int32_t(kSpheres));
        for (int32_t i = 0; i < n; ++i) {
            const int32_t kind = sphereKind_[i];
            if (kind < 0 || kind > 4 || !(mask & (1u << kind))) continue;
            const WaterInfluenceSphere& s = spheres_[i];
            const Vec4 d{P.x - s.centre.x, P.y - s.centre.y, P.z - s.centre.z, 0.0f};
            const float r2 = s.radius * s.radius, d2 = LengthSq(d);
            if (!(r2 > d2)) continue;
            if (lineOfSight && hooks.rayClear && !hooks.rayClear(s.centre, P)) continue;
            const float w = (r2 - d2) / r2;
            const Vec4 nrm = NormalisedOrZero(d);
            const float push = std::sqrt(LengthSq(s.push));
            out.x += push * w * nrm.x;
            out.y += push * w * nrm.y;
            out.z += push * w * nrm.z;
        }
    }

    const WaterPowerSettings* sp = CurrentSettings();
    // The column's pull on its candidate (no shot running).
    if (!firing_ && power_ == 3 && candidate_.id != -1) {
        Vec3 v = MakeVec3(0, 0, 0);
        const Vec3 T = MakeVec3(aimPoint_.x, aimPoint_.y, aimPoint_.z);
        Vec3 c, vel;
        float mass = 0.0f;
        WaterPowerBody body;
        if (!candidate_.isCharacter && !isCharacter && candidate_.contentIndex == id && hooks.contentBody &&
            hooks.contentBody(candidate_.id, &c, &vel, &mass)) {
            // The content body is moved directly, not pushed. The hold is a momentum (its pull and its brake
            // both carry the mass): the velocity it sets is that over the mass. Set whole, a body heavier than 1
            // had its velocity multiplied by its mass at every corner's call while it moved away from the target.
            const Vec3 hold = HoldBodyTowards(c, vel, mass, T, 1.0f);
            const Vec3 set = mass > 0.0f ? Vec3Scale(hold, 1.0f / mass) : hold;
            if (hooks.setContentVelocity) hooks.setContentVelocity(candidate_.id, set);
        } else if (candidate_.isCharacter && isCharacter && bone != -1 && bone == candidate_.bone &&
                   candidate_.id == id && dt > 0.0f && g_WaterPowerCharacters.ragdollBody &&
                   g_WaterPowerCharacters.ragdollBody(id, bone, body)) {
            // The held bone is pulled as hard as the whole ragdoll weighs.
            v = HoldBodyTowards(body.centreOfMass, body.velocity, body.mass, T,
                                float(body.bodies) * (1.0f / dt) * body.mass * 6.0f);
        }
        out.x += v.x * 100.0f;
        out.y += v.y * 100.0f;
        out.z += v.z * -100.0f;
    }

    // The shot of power 1: an ellipsoid about the player, its reach across and at most 150 up and down.
    if (firing_ && power_ == 1 && sp) {
        const WaterPowerSettings& s = *sp;
        const Vec4 origin{frame.playerPosition.x, frame.playerPosition.y, frame.playerPosition.z + 50.0f, 0.0f};
        Vec4 d{P.x - origin.x, P.y - origin.y, P.z - origin.z, 0.0f};
        const float t = s.F(16);
        const float f = t > 0.0f ? charge_ / t : 0.0f;
        const float shot = t > 0.0f ? chargeAtFire_ / t : 0.0f;
        const float e = 1.0f - shot * f;
        const float reach = (overload_ > 0.0f ? s.F(4) : shot * s.F(0)) * e;
        const float reachZ = std::min(reach, 150.0f);
        const float strength = overload_ > 0.0f ? s.F(12) : s.F(8);
        const int32_t falloff = overloadShot_ ? s.I(64) : s.I(68);
        if (reach > 0.0f) d.x /= reach, d.y /= reach;
        if (reachZ > 0.0f) d.z /= reachZ;
        const float dl2 = LengthSq(d);
        float a = 1.0f;
        if (dl2 <= 1.0f) {
            if (falloff == 0) a = 0.0f;
            else if (falloff == 1) a = std::sqrt(dl2);
            else if (falloff == 2) a = dl2;
        }
        bool clear = true;
        if (lineOfSight && hooks.rayClear) clear = hooks.rayClear(origin, P) != 0;
        // A character in cover is pushed through what blocks the ray.
        if (!clear && isCharacter && g_WaterPowerCharacters.inCover) clear = g_WaterPowerCharacters.inCover(id) != 0;
        if (clear) {
            const Vec4 nrm = NormalisedOrZero(d);
            out.x += nrm.x * (1.0f - a) * strength;
            out.y += nrm.y * (1.0f - a) * strength;
            out.z += nrm.z * (1.0f - a) * strength;
        }
    }

    // The crush of power 3 on its locked target, only while not overloading.
    if (firing_ && power_ == 3 && sp && locked_.id != -1 && locked_.isCharacter == isCharacter &&
        (isCharacter ? locked_.id : locked_.contentIndex) == id &&
        overload_ == 0.0f) {
        const WaterPowerSettings& s = *sp;
        Vec3 dir = Vec3Sub(frame.lookAt, frame.eye);
        Vec3 assist;
        if (g_WaterPowerCharacters.assistDirection &&
            g_WaterPowerCharacters.assistDirection(GetTargetPosition(locked_, false), &assist))
            dir = assist;
        const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        dir = l > 0.0f ? Vec3Scale(dir, 1.0f / l) : MakeVec3(1, 0, 0);
        const int32_t falloff = overloadShot_ ? s.I(64) : s.I(68);
        const float g = GetChargeFraction();
        float a = 1.0f;
        if (falloff == 0) a = 0.0f;
        else if (falloff == 1) a = 1.0f - g;
        else if (falloff == 2) a = 1.0f - g * g;
        const float k = (1.0f - a) * s.F(8 + 4 * GetPowerLevelOf());
        out.x += dir.x * k;
        out.y += dir.y * k;
        out.z += dir.z * k;
    }
    (void)dt;
    Vec4 r{out.x * 0.01f, out.y * 0.01f, out.z * -0.01f, 0.0f};
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) r = Vec4{};
    return r;
}

bool WaterPowerSystem::IsInWaterPowerReach(const Vec3& point, float radius, int32_t contentIndex) const {
    const Vec4 P = GamePoint(point);
    const float r = radius * 100.0f;
    if (enabled_) {
        uint32_t mask = 1u << 4;
        for (int k = 0; k < 4; ++k)
            if (IsWithinShapeBound(P, k, r)) mask |= 1u << k;
        const int32_t n = std::min(shapeSphereCount_ + thrownBodyCount_, int32_t(kSpheres));
        for (int32_t i = 0; i < n; ++i) {
            const int32_t kind = sphereKind_[i];
            if (kind < 0 || kind > 4 || !(mask & (1u << kind))) continue;
            const WaterInfluenceSphere& s = spheres_[i];
            const Vec4 d{P.x - s.centre.x, P.y - s.centre.y, P.z - s.centre.z, 0.0f};
            if (s.radius * s.radius + r * r > LengthSq(d)) return true;
        }
    }
    if (contentIndex < 0) return false;
    return (!locked_.isCharacter && locked_.id != -1 && locked_.contentIndex == contentIndex) ||
           (!candidate_.isCharacter && candidate_.id != -1 && candidate_.contentIndex == contentIndex);
}

Vec3 HoldBodyTowards(const Vec3& P, const Vec3& v, float mass, const Vec3& T, float strength) {
    if (!std::isfinite(strength)) strength = 1.0f;
    else if (strength < 0.0001f) strength = 0.1f;
    const Vec3 d = Vec3Sub(T, P);
    const float L2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float L = std::sqrt(L2);
    Vec3 result;
    if (L2 < 0.0625f) {
        Vec3 w = v;
        const float v2 = v.x * v.x + v.y * v.y + v.z * v.z;
        if (v2 >= 25.0f) w = Vec3Scale(v, 5.0f / std::sqrt(v2));
        result = Vec3Scale(w, -(1.0f - 4.0f * L));
    } else {
        if (!std::isfinite(L)) L = 0.0f;
        const Vec3 M = Vec3Scale(v, -mass);
        const Vec3 n = L > 0.0f ? Vec3Scale(d, 1.0f / L) : MakeVec3(0, 0, 0);
        const Vec3 D = Vec3Scale(n, mass * L);
        const Vec3 q = Vec3Sub(T, Vec3Add(P, v));
        const float q2 = q.x * q.x + q.y * q.y + q.z * q.z;
        float b = 0.0f;
        if (q2 > L2) {
            const float ratio = L2 / q2;
            b = std::isfinite(ratio) ? std::clamp(1.0f - ratio, 0.0f, 1.0f) : 0.0f;
        }
        result = Vec3Add(Vec3Scale(M, b), Vec3Scale(D, 1.0f - b));
    }
    return Vec3Scale(result, strength);
}

WaterPowerCharacterServices g_WaterPowerCharacters = {};

void WaterPowerSystem::ApplyCharacterHits() {
    if (power_ < 1 || power_ > 4) return;
    const WaterPowerCharacterServices& h = g_WaterPowerCharacters;
    const WaterPowerSettings& s = settings[power_];
    const int32_t rows = h.rowCount && h.row ? h.rowCount() : 0;
    for (int32_t row = 0; row < rows; ++row) {
        WaterPowerCharacter c;
        if (!h.row(row, c) || c.state == 3 || c.state == 4 || c.state == 11) continue;
        // A row whose second tracked bone has no body (a machine's character) has no place the column and the shot
        // can measure: its position reads as the world's origin, where the shot about her would reach it from afar.
        const bool placed = c.bone >= 0;
        const bool held = c.state == 7;  // the ragdoll, carried by the water
        const bool isCandidate = candidate_.isCharacter && candidate_.id == row;
        const Vec4 p{c.position.x, c.position.y, c.position.z, 0.0f};
        if (power_ == 3 && placed) {
            for (int32_t j = 0; j < 9; ++j) {
                const int32_t i = ColumnSphereIndex(j);
                if (i < 0) continue;
                const WaterInfluenceSphere& sp = spheres_[i];
                const Vec4 d{p.x - sp.centre.x, p.y - sp.centre.y, p.z - sp.centre.z, 0.0f};
                if (LengthSq(d) < sp.radius * sp.radius && !held) {
                    if (h.stun) h.stun(row, 1.0f, 1);
                    break;
                }
            }
        }
        if (firing_ && power_ == 1 && !held && placed) {
            const float damage = overloadShot_ ? s.F(40) : s.F(52);
            const Vec4 force = ApplyWaterPowerForce(MakeVec3(p.x * 0.01f, p.y * 0.01f, -p.z * 0.01f), 1.0f, row, 1, -1, 1);
            if (LengthSq(force) > 0.0f) {
                if (h.damage) h.damage(row, damage);
                if (h.stun) h.stun(row, 8.0f, 1);
            }
        }
        if (firing_ && power_ == 3 && isCandidate && held) {
            if (h.damage) h.damage(row, GetPowerLevelOf() == 1 ? s.F(52) : s.F(40));
            if (h.stun) h.stun(row, 8.0f, 0);
        }
        if (isCandidate && !held && h.stun) h.stun(row, 8.0f, 1);
    }
    if (firing_ && power_ == 3 && overload_ > 0.0f && locked_.id != -1 && !locked_.isCharacter && h.damageContent)
        h.damageContent(locked_.contentIndex, s.F(52));
}
