// "AreaTrigger", "PSysObject", "SourceSinkObject", "SplineObject" and "CurveObject": the placed
// trigger volumes, particle-system instances, water sources and sinks, paths and timed curves of
// the current area, by handle.
#include <cstdio>
#include <cstring>

#include "render/lighting/particles/psys_game.h"
#include "script/classes/binding_accessors.h"
#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"
#include "world/regions/particle_starts.h"
#include "world/water_surface.h"

namespace {

constexpr uint32_t kTriggerInside = 0x1;
constexpr uint32_t kTriggerContextMessage = 0x8;
constexpr uint32_t kTriggerWordBlock = 0x400;
constexpr uint32_t kTriggerContextHit = 0x20000000u;
constexpr uint32_t kTriggerInsideChanged = 0x80000000u;

// A name field of a map record as text: read within the field, terminated in the copy.
void AddName(ScriptValueBlock& r, const char* field) {
    char name[kZWNameLength + 1];
    ZWCopyName(name, sizeof name, field, kZWNameLength);
    r.AddString(name);
}

// --- AreaTrigger -------------------------------------------------------------------------------

AreaTrigger* Trigger(const ScriptValueBlock& a) { return ResolveScriptHandle<AreaTrigger>(a, kScriptObjectAreaTrigger); }

void TriggerIsInside(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (AreaTrigger* t = Trigger(a)) r.AddInt((t->flags & kTriggerInside) ? 1 : 0);
}
void TriggerEntered(ScriptValueBlock& a, ScriptValueBlock& r) {
    AreaTrigger* t = Trigger(a);
    if (t && (t->flags & kTriggerInside)) r.AddInt((t->flags & kTriggerInsideChanged) ? 1 : 0);
}
void TriggerExited(ScriptValueBlock& a, ScriptValueBlock& r) {
    AreaTrigger* t = Trigger(a);
    if (t && !(t->flags & kTriggerInside)) r.AddInt((t->flags & kTriggerInsideChanged) ? 1 : 0);
}
void TriggerToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (AreaTrigger* t = Trigger(a)) AddName(r, t->name);
}
void TriggerIsCheckpoint(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (AreaTrigger* t = Trigger(a)) r.AddInt((t->flags & kTriggerCheckpoint) ? 1 : 0);
}
void TriggerSetAsCheckpoint(ScriptValueBlock& a, ScriptValueBlock&) {
    AreaTrigger* t = Trigger(a);
    if (t) t->SetFlags(a.GetBool(1) ? (t->flags | kTriggerCheckpoint) : (t->flags & ~kTriggerCheckpoint));
}
void TriggerIsChecked(ScriptValueBlock& a, ScriptValueBlock& r) {
    const uint32_t both = kTriggerCheckpoint | kTriggerCheckpointSaved;
    if (AreaTrigger* t = Trigger(a)) r.AddInt((t->flags & both) == both ? 1 : 0);
}
void TriggerSetContextMsg(ScriptValueBlock& a, ScriptValueBlock&) {
    AreaTrigger* t = Trigger(a);
    if (!t) return;
    int32_t index = a.GetInt(1);
    t->word2 = uint32_t(index);
    if (index < 0) {
        t->SetFlags(t->flags & ~kTriggerContextMessage);
        return;
    }
    // Freeing the centre or word block goes through SetFlags; then only the context bit stays.
    if (t->flags & (kTriggerCheckpoint | kTriggerWordBlock))
        t->SetFlags(t->flags & ~(kTriggerCheckpoint | kTriggerWordBlock));
    t->flags = kTriggerContextMessage;
}
// The player keeps no context list, so its context search finds no entry for the trigger (-1) and none is the
// selected one.
void TriggerIsContextActive(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (Trigger(a)) r.AddInt(0);
}
void TriggerIsContextHit(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (AreaTrigger* t = Trigger(a)) r.AddInt((t->flags & kTriggerContextHit) ? 1 : 0);
}

// --- PSysObject --------------------------------------------------------------------------------
// The running system of an instance answers through the particle table's record; a burst and a
// stream's toggle are handed to the particle manager (or, without it, the map's own table).

ZWParticleSystemInstance* PSys(const ScriptValueBlock& a) {
    return ResolveScriptHandle<ZWParticleSystemInstance>(a, kScriptObjectPSys);
}
ZWParticleSystemRecord* Running(const ZWParticleSystemInstance& p) {
    if (p.systemSlot < 1 || p.systemSlot > uint32_t(kZWParticleSlots)) return nullptr;
    return ZWGetParticleSystem({p.systemId, p.systemSlot});
}

void PSysGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWParticleSystemInstance* p = PSys(a)) r.AddVector(WorldToScript(p->position));
}
void PSysSetPosition(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWParticleSystemInstance* p = PSys(a);
    Vec4 v = a.GetVector(1);
    if (!p || !IsFiniteScriptVector(v)) return;
    p->position = ScriptToWorld(v);
    if (ZWParticleSystemRecord* s = Running(*p)) s->desc.position = p->position;
}
void PSysTriggerBurst(ScriptValueBlock& a, ScriptValueBlock&) {
    if (const ZWParticleSystemInstance* p = PSys(a)) ParticleBurst(*p);
}
void PSysToggleStream(ScriptValueBlock& a, ScriptValueBlock&) {
    if (const ZWParticleSystemInstance* p = PSys(a)) ParticleToggleStream(*p);
}
void PSysToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWParticleSystemInstance* p = PSys(a);
    if (!p) return;
    char text[32];
    std::snprintf(text, sizeof text, "PSys_u%x", p->uid);
    r.AddString(text);
}

// --- SourceSinkObject --------------------------------------------------------------------------
// Radius, maximum flow and head height are the record's words 7, 8 and 9; its flags word 10.

constexpr uint32_t kSourceSinkSink = 0x1, kSourceSinkEnabled = 0x2, kSourceSinkMotor = 0x10000;

ZWWaterSource* Source(const ScriptValueBlock& a) { return ResolveScriptHandle<ZWWaterSource>(a, kScriptObjectSourceSink); }
float GetF(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
uint32_t PutF(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

void SourceGetPosition(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddVector(WorldToScript(s->position));
}
void SourceSetPosition(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWWaterSource* s = Source(a);
    Vec4 v = a.GetVector(1);
    if (s && IsFiniteScriptVector(v)) s->position = ScriptToWorld(v);
}
void SetSourceFlag(ScriptValueBlock& a, uint32_t bit, bool set) {
    if (ZWWaterSource* s = Source(a)) {
        uint32_t f = WaterSourceFlags(*s);
        SetWaterSourceFlags(*s, set ? (f | bit) : (f & ~bit));
    }
}
void SourceIsSource(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddInt((WaterSourceFlags(*s) & kSourceSinkSink) ? 0 : 1);
}
void SourceSetAsSource(ScriptValueBlock& a, ScriptValueBlock&) { SetSourceFlag(a, kSourceSinkSink, !a.GetBool(1)); }
void SourceIsEnabled(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddInt((WaterSourceFlags(*s) & kSourceSinkEnabled) ? 1 : 0);
}
void SourceSetEnabled(ScriptValueBlock& a, ScriptValueBlock&) { SetSourceFlag(a, kSourceSinkEnabled, a.GetBool(1)); }
void SourceIsMotor(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddInt((WaterSourceFlags(*s) & kSourceSinkMotor) ? 1 : 0);
}
void SourceSetAsMotor(ScriptValueBlock& a, ScriptValueBlock&) { SetSourceFlag(a, kSourceSinkMotor, a.GetBool(1)); }
void SourceGetRadius(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddFloat(GetF(s->fileValue2) * 0.01f);
}
void SourceSetRadius(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWWaterSource* s = Source(a);
    float f = a.GetFloat(1) * 100.0f;
    if (s && IsFiniteScriptNumber(f)) s->fileValue2 = PutF(f);
}
void SourceGetHeadHeight(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddFloat(GetF(s->fileValues3[0]) * 0.01f);
}
void SourceSetHeadHeight(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWWaterSource* s = Source(a);
    float f = a.GetFloat(1) * 100.0f;
    if (s && IsFiniteScriptNumber(f)) s->fileValues3[0] = PutF(f);
}
void SourceGetMaxFlow(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddFloat(s->runtimeScale * 0.01f);
}
void SourceSetMaxFlow(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWWaterSource* s = Source(a);
    float f = a.GetFloat(1) * 100.0f;
    if (s && IsFiniteScriptNumber(f)) s->runtimeScale = f;
}
void SourceGetVelocity(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWWaterSource* s = Source(a)) r.AddVector(WorldToScript(s->vector));
}
void SourceSetVelocity(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWWaterSource* s = Source(a);
    Vec4 v = a.GetVector(1);
    if (s && IsFiniteScriptVector(v)) s->vector = ScriptToWorld(v);
}
void SourceToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWWaterSource* s = Source(a);
    if (!s) return;
    char text[32];
    std::snprintf(text, sizeof text, "Source_u%x", s->uid);
    r.AddString(text);
}

// --- SplineObject and CurveObject --------------------------------------------------------------

float Clamp01NaNToZero(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }  // NaN gives 0

void SplineGetPoint(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWSpline* s = ResolveScriptHandle<ZWSpline>(a, kScriptObjectSpline);
    if (!s) return;
    Vec3 p;
    s->GetPointAtFraction(Clamp01NaNToZero(a.GetFloat(1)), p);
    r.AddVector(WorldToScript(Vec4{p.x, p.y, p.z, 0.0f}));
}
void SplineToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWSpline* s = ResolveScriptHandle<ZWSpline>(a, kScriptObjectSpline)) AddName(r, s->name);
}

void AddCurveValue(ScriptValueBlock& r, const ZWBezier& c, float t) {
    Vec3 p;
    ZWSpline::GetPointAtTime(c, t, p);
    r.AddFloat(p.y);
}
void CurveGetTValue(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWBezier* c = ResolveScriptHandle<ZWBezier>(a, kScriptObjectCurve)) AddCurveValue(r, *c, Clamp01NaNToZero(a.GetFloat(1)));
}
void CurveGetTFromTime(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWBezier* c = ResolveScriptHandle<ZWBezier>(a, kScriptObjectCurve);
    if (!c) return;
    float time = a.GetFloat(1), duration = a.GetFloat(2);
    float t = 0.0f;
    if (duration > 0.0f && time >= 0.0f) t = time > duration ? 1.0f : Clamp01NaNToZero(time / duration);
    AddCurveValue(r, *c, t);
}
void CurveToString(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWBezier* c = ResolveScriptHandle<ZWBezier>(a, kScriptObjectCurve)) AddName(r, c->name);
}

template <int N>
void Register(lua_State* L, const char* name, const ScriptClassFunc (&funcs)[N]) {
    RegisterScriptClassFuncs(L, name, funcs, N, nullptr, 0);
}

}  // namespace

void RegisterAreaTriggerClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("IsMarraInside", "AreaTrigger_IsMarraInside", "p b", TriggerIsInside),
        QEN_SCRIPT_FUNC("Entered", "AreaTrigger_Entered", "p b", TriggerEntered),
        QEN_SCRIPT_FUNC("Exited", "AreaTrigger_Exited", "p b", TriggerExited),
        QEN_SCRIPT_FUNC("ToString", "AreaTrigger_ToString", "p s", TriggerToString),
        QEN_SCRIPT_FUNC("IsCheckpoint", "AreaTrigger_IsCheckpoint", "p b", TriggerIsCheckpoint),
        QEN_SCRIPT_FUNC("SetAsCheckpoint", "AreaTrigger_SetAsCheckpoint", "pb v", TriggerSetAsCheckpoint),
        QEN_SCRIPT_FUNC("IsCheckpointSaved", "AreaTrigger_IsChecked", "p b", TriggerIsChecked),
        QEN_SCRIPT_FUNC("SetContextMsg", "AreaTrigger_SetContextMsg", "pi v", TriggerSetContextMsg),
        QEN_SCRIPT_FUNC("IsContextActive", "AreaTrigger_IsContextActive", "p b", TriggerIsContextActive),
        QEN_SCRIPT_FUNC("IsContextHit", "AreaTrigger_IsContextHit", "p b", TriggerIsContextHit),
    };
    Register(L, "AreaTrigger", funcs);
}

void RegisterPSysClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPosition", "PSys_GetPosition", "p z", PSysGetPosition),
        QEN_SCRIPT_FUNC("SetPosition", "PSys_SetPosition", "pz v", PSysSetPosition),
        QEN_SCRIPT_FUNC("TriggerBurst", "PSys_TriggerBurst", "p v", PSysTriggerBurst),
        QEN_SCRIPT_FUNC("ToggleStream", "PSys_ToggleStream", "p v", PSysToggleStream),
        QEN_SCRIPT_FUNC("ToString", "PSys_ToString", "p s", PSysToString),
    };
    Register(L, "PSysObject", funcs);
}

void RegisterSourceSinkClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPosition", "SourceSink_GetPosition", "p z", SourceGetPosition),
        QEN_SCRIPT_FUNC("SetPosition", "SourceSink_SetPosition", "pz v", SourceSetPosition),
        QEN_SCRIPT_FUNC("IsSource", "SourceSink_IsSource", "p b", SourceIsSource),
        QEN_SCRIPT_FUNC("SetAsSource", "SourceSink_SetAsSource", "pb v", SourceSetAsSource),
        QEN_SCRIPT_FUNC("IsEnabled", "SourceSink_IsEnabled", "p b", SourceIsEnabled),
        QEN_SCRIPT_FUNC("SetEnabled", "SourceSink_SetEnabled", "pb v", SourceSetEnabled),
        QEN_SCRIPT_FUNC("GetRadius", "SourceSink_GetRadius", "p f", SourceGetRadius),
        QEN_SCRIPT_FUNC("SetRadius", "SourceSink_SetRadius", "pf v", SourceSetRadius),
        QEN_SCRIPT_FUNC("SetHeadHeight", "SourceSink_SetHeadHeight", "pf v", SourceSetHeadHeight),
        QEN_SCRIPT_FUNC("GetHeadHeight", "SourceSink_GetHeadHeight", "p f", SourceGetHeadHeight),
        QEN_SCRIPT_FUNC("GetMaxFlowRate", "SourceSink_GetMaxFlowRate", "p f", SourceGetMaxFlow),
        QEN_SCRIPT_FUNC("SetMaxFlowRate", "SourceSink_SetMaxFlowRate", "pf v", SourceSetMaxFlow),
        QEN_SCRIPT_FUNC("SetVelocity", "SourceSink_SetVelocity", "pz v", SourceSetVelocity),
        QEN_SCRIPT_FUNC("GetVelocity", "SourceSink_GetVelocity", "p z", SourceGetVelocity),
        QEN_SCRIPT_FUNC("SetAsMotor", "SourceSink_SetAsMotor", "pb v", SourceSetAsMotor),
        QEN_SCRIPT_FUNC("IsMotor", "SourceSink_IsMotor", "p b", SourceIsMotor),
        QEN_SCRIPT_FUNC("ToString", "SourceSink_ToString", "p s", SourceToString),
    };
    Register(L, "SourceSinkObject", funcs);
}

void RegisterSplineClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetPoint", "Spline_GetPoint", "pf z", SplineGetPoint),
        QEN_SCRIPT_FUNC("ToString", "Spline_ToString", "p s", SplineToString),
    };
    Register(L, "SplineObject", funcs);
}

void RegisterCurveClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetTValue", "Curve_GetTValue", "pf f", CurveGetTValue),
        QEN_SCRIPT_FUNC("GetTFromTime", "Curve_GetTFromTime", "pff f", CurveGetTFromTime),
        QEN_SCRIPT_FUNC("ToString", "Curve_ToString", "p s", CurveToString),
    };
    Register(L, "CurveObject", funcs);
}
