#include "render/light_record.h"

#include <algorithm>
#include <cstring>

#include "render/light_set.h"

std::atomic<uint32_t> LightCounter{0};
LightLockWords LightLock;
KLLight* ActiveLights[kActiveLightSlots] = {};
uint32_t CurrentProjectorTextureKey = 0;
RefractionSceneCopies RefractionCopies;

namespace {

KLShadowMap* g_shadowObjects[kLightShadowObjects] = {};

const Vec4 kFixedColour = {1.0f, 0.0f, 1.0f, 10.0f};

Vec4 Normalised(const Vec4& v) {
    const Vec3 n = Vec3Normalise(MakeVec3(v.x, v.y, v.z));
    return {n.x, n.y, n.z, 0.0f};
}

Vec4 Cross(const Vec4& a, const Vec4& b) {
    const Vec3 c = Vec3Cross(MakeVec3(a.x, a.y, a.z), MakeVec3(b.x, b.y, b.z));
    return {c.x, c.y, c.z, 0.0f};
}

float LengthSquared(const Vec4& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Axis 1 := normalise((0, 1, 0) x direction), axis 2 := normalise(direction x axis 1).
void AxesFromDirection(LightRecord& l) {
    l.axis1 = Normalised(Cross({0.0f, 1.0f, 0.0f, 0.0f}, l.direction));
    l.axis2 = Normalised(Cross(l.direction, l.axis1));
}

}  // namespace

void LightRecord::Clear() {
    id = -1;
    kind = 0;
    flags = kLightFlagOff;
    viewMask = 0xFFFFFFFFu;
    direction.x = 1.0f;
    tint = {1.0f, 1.0f, 1.0f, 0.0f};
    tintScale = 1.0f;
    shadowParameter = 0.0f;
    volumeSoftness = 1.0f;
    auxWord = 0;
    attachment = 0;
    shadowObject = 0;
}

void LightRecord::SetKind(int32_t newKind, uint32_t newGroupMask) {
    if (IsLightLocked()) return;
    kind = newKind;
    groupMask = newGroupMask;
    flags = 0;
    shadowCast = 0;
    shadowUpdate = 0;
    auxWord = 0;
    changeStamp = LightCounter;
}

void LightRecord::InitKind(int32_t newKind) {
    SetKind(newKind, 0xFFFFFFFFu);
    SetPlacement({0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 1, 0}, 10.0f, 11.0f);
    switch (newKind) {
    case kLightCircular:
    case kLightCircularStored: SetConeRange(10.0f, 20.0f); break;
    case kLightRectangular:
    case kLightRectangularStored: SetRectShape({1, 0, 0, 0}, {0, 1, 0, 0}, 10.0f, 20.0f, 10.0f, 20.0f); break;
    case kLightArray: SetArrayShape({100, 0, 0, 0}, {0, 100, 0, 0}, 0.785398f, 3.0f, 3.0f); break;
    default: break;
    }
}

void LightRecord::SetPlacement(const Vec4& at, const Vec4& spec, const Vec4& rgba, const Vec4& dir, float inner,
                               float outer) {
    if (IsLightLocked()) return;
    changeStamp = LightCounter;
    const Vec4 was = position;
    position = at;
    colour = rgba;
    specular = spec;
    direction = kind == kLightOmni ? Vec4{0.0f, 0.0f, 1.0f, 0.0f} : Normalised(dir);
    innerRadius = std::max(inner, 0.0f);
    outerRadius = std::max(outer, innerRadius + 0.01f);
    const float dx = at.x - was.x, dy = at.y - was.y, dz = at.z - was.z;
    if (KLShadowMap* map = GetLightShadowObject(*this); map && dx * dx + dy * dy + dz * dz > 0.0f)
        map->SetPosition(at.x, at.y, at.z);
}

void LightRecord::SetPosition(const Vec4& at) {
    if (IsLightLocked()) return;
    position = at;
    changeStamp = LightCounter;
}

void LightRecord::SetColour(const Vec4& rgba) {
    if (IsLightLocked()) return;
    colour = rgba;
    changeStamp = LightCounter;
}

void LightRecord::SetConeRange(float start, float end) {
    if (IsLightLocked()) return;
    shape[0] = std::max(start, 0.0f);
    shape[1] = std::max(end, shape[0] + 0.01f);
    changeStamp = LightCounter;
}

void LightRecord::SetRectShape(const Vec4& a1, const Vec4& a2, float start1, float end1, float start2, float end2) {
    if (IsLightLocked()) return;
    axis1 = a1;
    axis2 = a2;
    shape[0] = std::max(start1, 0.0f);
    shape[1] = std::max(end1, shape[0] + 0.01f);
    shape[2] = std::max(start2, 0.0f);
    shape[3] = std::max(end2, shape[2] + 0.01f);
    changeStamp = LightCounter;
}

void LightRecord::SetArrayShape(const Vec4& a1, const Vec4& a2, float elementRadius, float countX, float countY) {
    if (IsLightLocked()) return;
    axis1 = a1;
    axis2 = a2;
    shape[0] = std::clamp(elementRadius, 0.0f, 88.0f);
    shape[1] = std::max(countX, 1.0f);
    shape[2] = std::max(countY, 1.0f);
    changeStamp = LightCounter;
}

void LightRecord::BuildAxes(const Vec4& dir) {
    if (IsLightLocked()) return;
    changeStamp = LightCounter;
    direction = Normalised(dir);
    AxesFromDirection(*this);
}

void LightRecord::SetRadii(float inner, float outer) {
    innerRadius = std::max(inner, 0.0f);
    outerRadius = std::max(outer, innerRadius + 0.01f);
}

void LightRecord::Validate() {
    if (LengthSquared(direction) < 0.5f) direction = {0.0f, 0.0f, 1.0f, 0.0f};
    if (innerRadius < 1.0f) innerRadius = 1.0f;
    if (outerRadius < innerRadius + 0.1f) outerRadius = innerRadius + 0.1f;
    if (kind < kLightCircular || kind > kLightOmni) return;
    if ((kind == kLightRectangular || kind == kLightRectangularStored) &&
        (LengthSquared(axis1) < 0.5f || LengthSquared(axis2) < 0.5f))
        AxesFromDirection(*this);
    if (kind == kLightOmni && !(flags & kLightFlagHemisphere)) BuildAxes({0.0f, 0.0f, 1.0f, 0.0f});
    if (kind == kLightCircular || kind == kLightCircularStored) {
        if (shape[0] < 0.0f) shape[0] = 0.0f;
        if (shape[1] < shape[0] + 0.1f) shape[1] = shape[0] + 0.1f;
        if (shape[1] < 2.0f) shape[1] = 2.0f;
    }
}

void LightRecord::Enable(int on) {
    if (kind == 0) InitKind(kLightCircular);
    flags = on ? (flags & ~kLightFlagOff) : (flags | kLightFlagOff);
    Validate();
    changeStamp = NextLightStamp();
}

void LightRecord::Touch() { changeStamp = NextLightStamp(); }

void LightRecord::SetShadowObject(uint32_t handle) {
    if (handle == shadowObject) return;
    shadowObject = handle;
    changeStamp = NextLightStamp();
}

void LightRecord::SetFlagBit(uint32_t bit, int on) {
    if (bit != kLightFlagSpecular && bit != kLightFlagHemisphere && bit != kLightFlagSkippable) return;
    flags = on ? (flags | bit) : (flags & ~bit);
}

const Vec4& LightRecord::EffectiveColour() const { return (flags & kLightFlagFixedColour) ? kFixedColour : colour; }

void LightRecord::GetParamPointers(const Vec4** pos, const Vec4** dir, const Vec4** rgba, const Vec4** spec,
                                   const Vec4** a1, const Vec4** a2, const float** radii) const {
    if (pos) *pos = &position;
    if (dir) *dir = &direction;
    if (rgba) *rgba = &EffectiveColour();
    if (spec) *spec = &specular;
    if (a1) *a1 = &axis1;
    if (a2) *a2 = &axis2;
    if (radii) *radii = &innerRadius;
}

KLLight::KLLight() {
    std::memset(static_cast<LightRecord*>(this), 0, sizeof(LightRecord));
    Clear();
    registered = 0;
}

void KLLight::SetActive(int on) {
    Enable(on);
    if (on && registered == 0) {
        registered = RegisterActiveLight(this) < kActiveLightSlots ? 1 : 0;
    } else if (!on && registered == 1) {
        UnregisterActiveLight(this);
        registered = 0;
    }
}

void SetLightLock(int flag) { LightLock.writePermission = flag ? 0 : 1; }

int IsLightLocked() {
    return (LightLock.editorOpen || LightLock.externalLock) && !LightLock.writePermission ? 1 : 0;
}

int32_t RegisterActiveLight(KLLight* light) {
    UnregisterActiveLight(light);
    for (int32_t i = 0; i < kActiveLightSlots; ++i)
        if (!ActiveLights[i]) {
            ActiveLights[i] = light;
            return i;
        }
    return kActiveLightSlots;
}

void UnregisterActiveLight(KLLight* light) { ClearActiveLightSlots(light); }

void ClearActiveLightSlots(const KLLight* light) {
    for (KLLight*& slot : ActiveLights)
        if (slot == light) slot = nullptr;
}

void EmptyActiveLightSlots() {
    for (KLLight*& slot : ActiveLights) slot = nullptr;
}

uint32_t RegisterLightShadowObject(KLShadowMap* object) {
    if (!object) return 0;
    for (int32_t i = 0; i < kLightShadowObjects; ++i)
        if (g_shadowObjects[i] == object) return uint32_t(i + 1);
    for (int32_t i = 0; i < kLightShadowObjects; ++i)
        if (!g_shadowObjects[i]) {
            g_shadowObjects[i] = object;
            return uint32_t(i + 1);
        }
    return 0;
}

void ReleaseLightShadowObject(uint32_t handle) {
    if (handle >= 1 && handle <= uint32_t(kLightShadowObjects)) g_shadowObjects[handle - 1] = nullptr;
}

KLShadowMap* GetLightShadowObject(const LightRecord& light) {
    const uint32_t h = light.shadowObject;
    return h >= 1 && h <= uint32_t(kLightShadowObjects) ? g_shadowObjects[h - 1] : nullptr;
}

void MarkAllLightsChanged() {
    for (LightRecord& l : g_LightSet.records) l.changeStamp = NextLightStamp();
    for (KLLight* l : ActiveLights)
        if (l) l->changeStamp = NextLightStamp();
}
