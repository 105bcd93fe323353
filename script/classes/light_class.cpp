// "LightObject": the live words of a placed light of the current area (the placed copy is never
// touched). `Light_Update` raises the changed bit, which the region light set takes: it re-reads
// the light into its renderer light and clears the bit.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <lua.h>

#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"

namespace {

constexpr uint32_t kLightChanged = 0x1;
constexpr uint32_t kLightEffectVolumetric = 0x2;

ZWLight* Light(const ScriptValueBlock& a) { return ResolveScriptHandle<ZWLight>(a, kScriptObjectLight); }

float Word(const uint32_t& w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
void SetWord(uint32_t& w, float f) { std::memcpy(&w, &f, sizeof f); }

Vec4 Orientation(const ZWLight& l, int k) {
    Vec4 v;
    std::memcpy(&v, l.values5 + 4 * k, sizeof v);
    return v;
}
void SetOrientation(ZWLight& l, int k, const Vec4& v) { std::memcpy(l.values5 + 4 * k, &v, sizeof v); }
float Colour(const ZWLight& l, int k) { return Word(l.values5[8 + k]); }
float& DistanceFalloff(ZWLight& l, int k) { return k ? l.radius : l.innerRadius; }
float& AngleFalloff(ZWLight& l, int k) { return l.kind1Radii[k]; }
// values[0] falloff word 5, [1] shadow value, [2] and [3] bleed, [4] density.
float Value(const ZWLight& l, int k) { return Word(l.values[k]); }
void SetValue(ZWLight& l, int k, float f) { SetWord(l.values[k], f); }

Vec3 Direction(const ZWLight& l) {
    Vec4 u = Orientation(l, 0), a = Orientation(l, 1);
    return Vec3Cross(MakeVec3(u.x, u.y, u.z), MakeVec3(a.x, a.y, a.z));
}

void LightGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) r.AddVector(WorldToScript(l->position));
}
void LightSetPosition(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    Vec4 v = a.GetVector(1);
    if (l && IsFiniteScriptVector(v)) l->position = ScriptToWorld(v);
}
void LightGetColour(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) r.AddVector(Vec4{Colour(*l, 0), Colour(*l, 1), Colour(*l, 2), 0.0f});
}
void LightSetColour(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    Vec4 v = a.GetVector(1);
    if (!l || !IsFiniteScriptVector(v)) return;
    SetWord(l->values5[8], v.x), SetWord(l->values5[9], v.y), SetWord(l->values5[10], v.z);
}
void LightGetIntensity(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) r.AddFloat(Colour(*l, 3));
}
void LightSetIntensity(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    float f = a.GetFloat(1);
    if (l && IsFiniteScriptNumber(f)) SetWord(l->values5[11], f);
}
void LightGetBleed(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWLight* l = Light(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    if (l && i >= 0) r.AddFloat(Value(*l, 2 + i));
}
void LightSetBleed(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    float f = a.GetFloat(2);
    if (l && i >= 0 && IsFiniteScriptNumber(f)) SetValue(*l, 2 + i, f);
}
void LightGetDirection(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) {
        Vec3 d = Direction(*l);
        r.AddVector(Vec4{d.x, d.y, -d.z, 0.0f});
    }
}
void LightSetDirection(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    Vec4 v = a.GetVector(1);
    if (!l || !IsFiniteScriptVector(v)) return;
    float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    float len = std::sqrt(sq);
    if (len == 0.0f) return;
    Vec3 n = MakeVec3(v.x, v.y, v.z);
    if (sq > 0.0f) n = Vec3Scale(n, 1.0f / len);
    Vec3 side = std::fabs(n.z) == 1.0f ? MakeVec3(1.0f, 0.0f, 0.0f) : Vec3Normalise(MakeVec3(-n.y, n.x, 0.0f));
    Vec3 u = Vec3Normalise(Vec3Cross(n, side));
    Vec4 uu{u.x, u.y, u.z, 0.0f}, aa{side.x, side.y, side.z, 0.0f};
    if (!IsFiniteScriptVector(uu) || !IsFiniteScriptVector(aa)) return;
    SetOrientation(*l, 0, uu);
    SetOrientation(*l, 1, aa);
}
void LightGetOrientation(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) {
        for (int k = 0; k < 2; ++k) {
            Vec4 v = Orientation(*l, k);
            v.z = -v.z;
            r.AddVector(v);
        }
    }
}
void LightSetOrientation(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    Vec4 u = a.GetVector(1), v = a.GetVector(2);
    if (!l || !IsFiniteScriptVector(u) || !IsFiniteScriptVector(v)) return;
    SetOrientation(*l, 0, u);
    SetOrientation(*l, 1, v);
}
void LightGetDistanceFalloff(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWLight* l = Light(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    if (l && i >= 0) r.AddFloat(DistanceFalloff(*l, i) * 0.01f);
}
void LightSetDistanceFalloff(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    float f = a.GetFloat(2) * 100.0f;
    if (l && i >= 0 && IsFiniteScriptNumber(f)) DistanceFalloff(*l, i) = f;
}
void LightGetAngleFalloff(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWLight* l = Light(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    if (l && i >= 0) r.AddFloat(AngleFalloff(*l, i));
}
void LightSetAngleFalloff(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    float f = a.GetFloat(2);
    if (l && i >= 0 && IsFiniteScriptNumber(f)) AngleFalloff(*l, i) = f;
}
void LightGetShadowIntensity(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) r.AddFloat(1.0f - Value(*l, 1));
}
void LightSetShadowIntensity(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    float f = a.GetFloat(1);
    if (l && IsFiniteScriptNumber(f)) SetValue(*l, 1, 1.0f - f);
}
void LightGetType(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWLight* l = Light(a);
    if (!l) return;
    switch (int32_t(l->kind)) {
    case 1: r.AddString("Spot"); break;
    case 2: r.AddString("Omni"); break;
    case 3: r.AddString("Array"); break;
    default: r.AddString("<Unknown>"); break;
    }
}
void LightGetEffect(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWLight* l = Light(a);
    if (!l) return;
    if (l->valueD) r.AddString("Shadowing");
    else if (l->valueE & kLightEffectVolumetric) r.AddString("Volumetric");
    else r.AddString("Normal");
}
void LightGetDensity(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) r.AddFloat(Value(*l, 4));
}
void LightSetDensity(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    float f = a.GetFloat(1);
    if (l && IsFiniteScriptNumber(f)) SetValue(*l, 4, f);
}
void LightSetSlices(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWLight* l = Light(a)) l->keptValues[0] = uint32_t(a.GetInt(1));
}
void LightGetSlices(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWLight* l = Light(a)) r.AddInt(int32_t(l->keptValues[0]));
}

void SetIndexed(lua_State* L, int i, float f) {
    lua_pushnumber(L, f);
    lua_rawseti(L, -2, i);
}

void LightGetAll(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWLight* l = Light(a);
    ScriptTableRef t;
    if (!l || !a.GetTableRef(1, t)) return;
    lua_State* L = t.state;
    int top = lua_gettop(L);
    if (ScriptTableRef::EnsureSubTable(t, "bleed")) {
        SetIndexed(L, 1, Value(*l, 2));
        SetIndexed(L, 2, Value(*l, 3));
    }
    lua_settop(L, top);
    if (ScriptTableRef::EnsureSubTable(t, "falloff")) {
        SetIndexed(L, 1, l->innerRadius * 0.01f);
        SetIndexed(L, 2, l->radius * 0.01f);
        SetIndexed(L, 3, l->kind1Radii[0]);
        SetIndexed(L, 4, l->kind1Radii[1]);
        SetIndexed(L, 5, Value(*l, 0));
        SetIndexed(L, 6, Value(*l, 1));
    }
    lua_settop(L, top);
    ScriptTableRef::SetVectorField(t, "vPosition", WorldToScript(l->position));
    ScriptTableRef::SetVectorField(t, "vColour", Vec4{Colour(*l, 0), Colour(*l, 1), Colour(*l, 2), 0.0f});
    Vec3 d = Direction(*l);
    ScriptTableRef::SetVectorField(t, "vDirection", Vec4{d.x, d.y, d.z, 0.0f});
    lua_pushnumber(L, Colour(*l, 3));
    lua_setfield(L, t.index, "intensity");
    lua_settop(L, top);
}
void LightUpdate(ScriptValueBlock& a, ScriptValueBlock&) {
    if (ZWLight* l = Light(a)) l->state |= kLightChanged;
}
void LightToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWLight* l = Light(a);
    if (!l) return;
    char text[32];
    std::snprintf(text, sizeof text, "Light_u%x", l->uid);
    r.AddString(text);
}

}  // namespace

bool IsFiniteScriptVector(const Vec4& v) {
    return IsFiniteScriptNumber(v.x) && IsFiniteScriptNumber(v.y) && IsFiniteScriptNumber(v.z);
}

void RegisterLightClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPosition", "Light_GetPosition", "p z", LightGetPosition),
        QEN_SCRIPT_FUNC("SetPosition", "Light_SetPosition", "pz v", LightSetPosition),
        QEN_SCRIPT_FUNC("GetColour", "Light_GetColour", "p z", LightGetColour),
        QEN_SCRIPT_FUNC("SetColour", "Light_SetColour", "pz v", LightSetColour),
        QEN_SCRIPT_FUNC("GetIntensity", "Light_GetIntensity", "p f", LightGetIntensity),
        QEN_SCRIPT_FUNC("SetIntensity", "Light_SetIntensity", "pf v", LightSetIntensity),
        QEN_SCRIPT_FUNC("GetBleed", "Light_GetBleed", "pi f", LightGetBleed),
        QEN_SCRIPT_FUNC("SetBleed", "Light_SetBleed", "pif v", LightSetBleed),
        QEN_SCRIPT_FUNC("GetDirection", "Light_GetDirection", "p z", LightGetDirection),
        QEN_SCRIPT_FUNC("SetDirection", "Light_SetDirection", "pz v", LightSetDirection),
        QEN_SCRIPT_FUNC("GetOrientation", "Light_GetOrientation", "p zz", LightGetOrientation),
        QEN_SCRIPT_FUNC("SetOrientation", "Light_SetOrientation", "pzz v", LightSetOrientation),
        QEN_SCRIPT_FUNC("GetDistanceFalloff", "Light_GetDistanceFalloff", "pi f", LightGetDistanceFalloff),
        QEN_SCRIPT_FUNC("SetDistanceFalloff", "Light_SetDistanceFalloff", "pif v", LightSetDistanceFalloff),
        QEN_SCRIPT_FUNC("GetAngleFalloff", "Light_GetAngleFalloff", "pi f", LightGetAngleFalloff),
        QEN_SCRIPT_FUNC("SetAngleFalloff", "Light_SetAngleFalloff", "pif v", LightSetAngleFalloff),
        QEN_SCRIPT_FUNC("GetShadowIntensity", "Light_GetShadowIntensity", "p f", LightGetShadowIntensity),
        QEN_SCRIPT_FUNC("SetShadowIntensity", "Light_SetShadowIntensity", "pf v", LightSetShadowIntensity),
        QEN_SCRIPT_FUNC("GetType", "Light_GetType", "p s", LightGetType),
        QEN_SCRIPT_FUNC("GetEffect", "Light_GetEffect", "p s", LightGetEffect),
        QEN_SCRIPT_FUNC("GetDensity", "Light_GetDensity", "p f", LightGetDensity),
        QEN_SCRIPT_FUNC("SetDensity", "Light_SetDensity", "pf v", LightSetDensity),
        QEN_SCRIPT_FUNC("SetSlices", "Light_SetSlices", "pi v", LightSetSlices),
        QEN_SCRIPT_FUNC("GetSlices", "Light_GetSlices", "p i", LightGetSlices),
        QEN_SCRIPT_FUNC("GetAll", "Light_GetAll", "pt v", LightGetAll),
        QEN_SCRIPT_FUNC("Update", "Light_Update", "p v", LightUpdate),
        QEN_SCRIPT_FUNC("ToString", "Light_ToString", "p s", LightToString),
    };
    RegisterScriptClassFuncs(L, "LightObject", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
