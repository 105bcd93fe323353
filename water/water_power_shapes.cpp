// The powers' shapes (aura, shot ring, cross, column), the influence spheres made from them and from the thrown
// bodies, and the target the powers hold.
#include <algorithm>
#include <cmath>

#include "water/water_items.h"
#include "water/water_powers.h"

namespace {

constexpr float kDegrees = 0.017453292f;

Vec4 V4(float x, float y, float z) { return Vec4{x, y, z, 0.0f}; }

Vec4 RotateYaw(const Vec4& v, float yawRadians) {
    const float c = std::cos(yawRadians), s = std::sin(yawRadians);
    return Vec4{v.x * c - v.y * s, v.x * s + v.y * c, v.z, 0.0f};
}

Vec3 Normalised(const Vec3& v, const Vec3& fallback) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f && std::isfinite(l) ? Vec3Scale(v, 1.0f / l) : fallback;
}

// The process-wide sphere record the powers build each sphere in; only the powers' fields are written.
WaterInfluenceSphere g_sphereScratch = {};

}  // namespace

void WaterPowerSystem::BuildRing(int kind, float r, float b, float c) {
    static const float kShotAngles[8] = {0, 180, 90, 270, 45, 225, 135, 315};
    const int first = kind == kShapeAura ? 0 : 8;
    for (int k = 0; k < 8; ++k) {
        const float a = (kind == kShapeAura ? 45.0f * float(k) : kShotAngles[k]) * kDegrees;
        WaterPowerCapsule& e = capsules_[first + k];
        e.offset = V4(b * std::cos(a) * 100.0f, b * std::sin(a) * 100.0f, 0.0f);
        e.push = V4(c * std::cos(a) * 100.0f, c * std::sin(a) * 100.0f, 0.0f);
        e.radius = r * 100.0f;
    }
    boundRadius_[kind == kShapeAura ? 0 : 1] = (b + r) * 100.0f;
}

void WaterPowerSystem::BuildCross(float r, float c, float b) {
    const Vec4 offsets[4] = {V4(0, b, 0), V4(0, -b, 0), V4(b - 0.1f, 0, 0), V4(-(b - 0.1f), 0, 0)};
    const Vec4 pushes[4] = {V4(0, -c, 0), V4(0, c, 0), V4(-c, 0, 0), V4(c, 0, 0)};
    for (int k = 0; k < 4; ++k) {
        WaterPowerCapsule& e = capsules_[24 + k];
        e.offset = V4(offsets[k].x * 100.0f, offsets[k].y * 100.0f, 0.0f);
        e.push = V4(pushes[k].x * 100.0f, pushes[k].y * 100.0f, 0.0f);
        e.radius = r * 100.0f;
    }
    boundRadius_[2] = (b + r) * 100.0f;
}

void WaterPowerSystem::BuildColumn(float r, float b, float h) {
    if (h > 0.0f) {
        columnAngle1_ += 5.0f;
        if (columnAngle1_ >= 360.0f) columnAngle1_ -= 360.0f;
        columnAngle2_ -= 7.0f;
        if (columnAngle2_ < 0.0f) columnAngle2_ += 360.0f;
    }
    for (int k = 0; k < 8; ++k) {
        const float psi = (columnAngle1_ + 90.0f + 45.0f * float(k)) * kDegrees;
        const float turn = psi + 195.0f * kDegrees;
        WaterPowerCapsule& e = capsules_[16 + k];
        e.offset = V4(b * std::cos(psi) * 100.0f, b * std::sin(psi) * 100.0f, 0.0f);
        e.push = V4(h * std::cos(turn) * 100.0f, h * std::sin(turn) * 100.0f, 0.0f);
        e.radius = r * 100.0f;
    }
    const float e2 = columnAngle2_ * kDegrees;
    WaterPowerCapsule& c = capsules_[24];
    c.offset = V4(std::cos(e2) * 100.0f, std::sin(e2) * 100.0f, 0.0f);
    c.push = V4(std::cos(e2 + 195.0f * kDegrees) * 100.0f, std::sin(e2 + 195.0f * kDegrees) * 100.0f, 0.0f);
    c.radius = 150.0f;
    boundRadius_[3] = (b + r) * 100.0f;
}

int32_t WaterPowerSystem::MakeInfluenceSphere(int32_t i, WaterInfluenceSphere& out) const {
    if (!enabled_ || i < 0) return kShapeNone;
    const SphereLayout l = Layout();
    int32_t kind = kShapeNone, entry = -1;
    if (i < l.aura) kind = kShapeAura, entry = i;
    else if ((i -= l.aura) < l.ring) kind = kShapeShotRing, entry = 8 + i;
    else if ((i -= l.ring) < l.shape) kind = l.shapeKind, entry = (l.shapeKind == kShapeColumn ? 16 : 24) + i;
    else if ((i -= l.shape) < thrownBodyCount_) kind = kShapeThrown, entry = i;
    else return kShapeNone;

    WaterInfluenceSphere& s = g_sphereScratch;
    s.flags = kWaterInfluenceSphereFlags;
    if (kind == kShapeThrown) {
        const ThrownWaterBody& b = thrown_[entry];
        s.centre = b.position;
        s.radius = b.radius;
        s.push = b.push;
        out = s;
        return kind;
    }
    const WaterPowerCapsule& e = capsules_[entry];
    Vec4 base = centre_;
    if (kind == kShapeAura) {
        base.z = frame.floorHeight;
    } else if (kind == kShapeShotRing) {
        base.z += 75.0f;
    } else if (frame.hasAimTarget) {
        base = Vec4{frame.aimTarget.x, frame.aimTarget.y, frame.floorHeight, 0.0f};
    } else {
        Vec3 f = Vec3Sub(frame.lookAt, frame.eye);
        f.z = 0.0f;
        f = Normalised(f, MakeVec3(1, 0, 0));
        const float d = config.F(20) + 200.0f;
        base = Vec4{frame.playerPosition.x + f.x * d, frame.playerPosition.y + f.y * d, frame.playerPosition.z, 0.0f};
    }
    const float yaw = viewYaw_ * kDegrees;
    Vec4 push = RotateYaw(e.push, yaw);
    Vec4 offset = e.offset;
    float radius = e.radius;
    if (kind == kShapeCross || kind == kShapeColumn) {
        const float t = std::clamp(trigger1_, 0.0f, 1.0f);
        push = Vec4{push.x * t, push.y * t, push.z * t, 0.0f};
        if (!frame.hasAimTarget) {
            offset = Vec4{offset.x * 0.5f, offset.y * 0.5f, offset.z * 0.5f, 0.0f};
            radius *= 0.5f;
            push = Vec4{push.x * 3.0f, push.y * 3.0f, push.z * 3.0f, 0.0f};
        }
    }
    const Vec4 o = RotateYaw(offset, yaw);
    s.centre = Vec4{o.x + base.x, o.y + base.y, offset.z + base.z, base.w};
    s.radius = radius;
    s.push = push;
    out = s;
    return kind;
}

int32_t WaterPowerSystem::ColumnSphereIndex(int32_t j) const {
    const SphereLayout l = Layout();
    if (!enabled_ || !frame.raised || j < 0 || j >= 9 || l.shapeKind != kShapeColumn) return -1;
    const int32_t i = l.aura + l.ring + j;
    return i < shapeSphereCount_ + thrownBodyCount_ ? i : -1;
}

void WaterPowerSystem::ThrowBody() {
    if (thrownBodyCount_ > 7) return;
    const Vec3 n = Normalised(Vec3Sub(frame.lookAt, frame.eye), MakeVec3(1, 0, 0));
    ThrownWaterBody& b = thrown_[thrownBodyCount_++];
    b.radius = 50.0f;
    b.push = Vec4{n.x * 500.0f, n.y * 500.0f, n.z * 500.0f, 0.0f};
    const Vec3 p = frame.playerPosition;
    b.position = Vec4{p.x + n.x * 50.0f, p.y + n.y * 50.0f, p.z + n.z * 50.0f + 50.0f, 0.0f};
    b.velocity = Vec4{n.x * 800.0f, n.y * 800.0f, n.z * 800.0f, 0.0f};
    b.soundSlot = 0;
    ++stats.thrownBodies;
}

namespace {

void StopBodySound(ThrownWaterBody& b) {
    if (b.soundSlot > 0 && g_WaterPowerCues.stopScript) g_WaterPowerCues.stopScript(b.soundSlot - 1);
    b.soundSlot = 0;
}

// The body's rushing sound: cue 21 of the map's "WaterSounds" group, 3D at the body.
void UpdateBodySound(ThrownWaterBody& b) {
    const WaterPowerCueServices& c = g_WaterPowerCues;
    const int group = c.soundGroup ? c.soundGroup("WaterSounds") : -1;
    if (group < 0) return;
    const float lo = b.radius * 10.0f, hi = b.radius * 50.0f;
    if (b.soundSlot <= 0) {
        const int slot = c.playScript3D ? c.playScript3D(group * 65536 + 21, 1.0f, b.position, b.velocity, lo, hi) : -1;
        b.soundSlot = slot >= 0 ? slot + 1 : 0;
    } else if (c.updateScript3D) {
        c.updateScript3D(b.soundSlot - 1, b.position, b.velocity, lo, hi);
    }
}

}  // namespace

void WaterPowerSystem::UpdateThrownBodies(float dt) {
    for (int32_t i = 0; i < thrownBodyCount_;) {
        ThrownWaterBody& b = thrown_[i];
        const Vec4 old = b.position;
        b.position = Vec4{old.x + b.velocity.x * dt, old.y + b.velocity.y * dt, old.z + b.velocity.z * dt, 0.0f};
        const int before = hooks.regionAt ? hooks.regionAt(old) : -1;
        const int after = hooks.regionAt ? hooks.regionAt(b.position) : -1;
        if (before == after) {
            const bool moving = b.velocity.x != 0.0f || b.velocity.y != 0.0f || b.velocity.z != 0.0f;
            if (frame.cutscene) StopBodySound(b);
            else if (moving) UpdateBodySound(b);
            ++i;
            continue;
        }
        StopBodySound(b);
        // Into another region (or out of every rectangle): the body is gone; the later ones move down in order
        // and the same index is looked at next.
        for (int32_t k = i; k + 1 < thrownBodyCount_; ++k) thrown_[k] = thrown_[k + 1];
        --thrownBodyCount_;
    }
}

float WaterTargetDistanceSq(const Vec3& p, const Vec3& q) {
    const float dx = q.x - p.x, dy = q.y - p.y;
    float dz = q.z - p.z;
    if (dz > 0.0f) dz = 0.0f;  // below the point: the horizontal distance only
    return dx * dx + dy * dy + dz * dz;
}

void WaterPowerSystem::ComputeAimPoint(int32_t& valid, Vec4& point) const {
    Vec3 p = frame.playerPosition;
    valid = frame.hasAimTarget;
    if (valid) p = MakeVec3(frame.aimTarget.x, frame.aimTarget.y, frame.aimTarget.z);
    float h = p.z;
    if (frame.floorHeight != 0.0f || frame.ceilingHeight != 0.0f)
        h = std::clamp(h, std::min(frame.ceilingHeight, frame.floorHeight), std::max(frame.ceilingHeight, frame.floorHeight));
    if (frame.surfaceAtPlayer != -1e8f) h = -frame.surfaceAtPlayer;
    point = Vec4{p.x * 0.01f, p.y * 0.01f, h * -0.01f, 0.0f};
}

void WaterPowerSystem::SearchTarget() {
    int32_t valid = 0;
    Vec4 point{};
    ComputeAimPoint(valid, point);
    if (trigger1_ <= config.F(4)) valid = 0;
    if (!valid) {
        if (candidate_.id != -1) locked_ = candidate_;
        candidate_ = WaterPowerTarget{};
    } else if (candidate_.id == -1 && (frame.aimingFlags & 0x50) && power_ != 2 && trigger1_ > 0.0f) {
        WaterPowerTarget t;
        if (FindNearestWaterTarget(frame.aimTarget, t)) candidate_ = t;
    }
    if (candidate_.id != -1) {
        const WaterPowerCharacterServices& h = g_WaterPowerCharacters;
        bool present = true;
        Vec3 at;
        WaterPowerCharacter c;
        WaterPowerBody body;
        if (candidate_.isCharacter)
            present = h.row && h.row(candidate_.id, c) &&
                      (candidate_.bone < 0 || (h.ragdollBody && h.ragdollBody(candidate_.id, candidate_.bone, body)));
        else if (hooks.targetPosition)
            present = hooks.targetPosition(candidate_, &at) != 0;
        if (!present) {
            targetLost_ = 1;
            candidate_.id = -1;
            int32_t* r = Req();
            r[2] = 1;
            r[3] = 1;
            r[1] = 0;
        }
    }
    aimValid_ = valid;
    aimPoint_ = point;
}

Vec3 WaterPowerSystem::GetTargetPosition(const WaterPowerTarget& t, bool useFirstTracked) const {
    Vec3 at = frame.playerPosition;
    if (t.id == -1) return frame.playerPosition;
    if (t.isCharacter) {
        WaterPowerBody body;
        const WaterPowerCharacterServices& h = g_WaterPowerCharacters;
        int32_t bone = t.bone;
        WaterPowerCharacter c;
        if (useFirstTracked && h.row && h.row(t.id, c)) bone = c.firstBone;
        return h.ragdollBody && h.ragdollBody(t.id, bone, body) ? body.position : frame.playerPosition;
    }
    if (hooks.targetPosition && hooks.targetPosition(t, &at)) return at;
    return frame.playerPosition;
}

int WaterPowerSystem::FindNearestWaterTarget(const Vec4& point, WaterPowerTarget& out) const {
    if (hooks.regionAt && hooks.regionAt(point) < 0) return 0;
    // Characters first, in row order, then content bodies.
    const WaterPowerCharacterServices& h = g_WaterPowerCharacters;
    const Vec3 p = MakeVec3(point.x, point.y, point.z);
    for (int32_t row = 0, rows = h.rowCount && h.row ? h.rowCount() : 0; row < rows; ++row) {
        WaterPowerCharacter c;
        if (!h.row(row, c) || c.state == 5 || c.dead || c.bone < 0) continue;
        if (WaterTargetDistanceSq(p, c.position) <= 90000.0f) {
            out = WaterPowerTarget{1, row, c.bone, -1};
            return 1;
        }
    }
    return hooks.findTarget && hooks.findTarget(point, out) ? 1 : 0;
}

int WaterPowerGameItem(int index, float, WaterMapItem& out) {
    const WaterPowerSystem& p = GetWaterPowerSystem();
    if (index < 0 || index >= p.shapeSphereCount_ + p.thrownBodyCount_ || index >= WaterPowerSystem::kSpheres) return 0;
    if (!p.enabled_ || p.sphereKind_[index] == kShapeNone) return 0;
    const WaterInfluenceSphere& s = p.spheres_[index];
    out = WaterMapItem{};
    out.x = s.centre.x;
    out.y = s.centre.y;
    out.z = s.centre.z;
    out.radius = s.radius;
    out.flags = s.flags;
    out.dirX = s.push.x;
    out.dirY = s.push.y;
    out.dirZ = s.push.z;
    return 1;
}
