// "DirtMap": the map's dirt-map records edited by name. A record (uid table 47, 94 words) is its
// uid, a 16-byte name and the parameter block the region surfaces copy into their shader
// parameters; setters marked refresh re-apply every region's surfaces at once.
#include <cstring>

#include "script/classes/placed_objects.h"
#include "script/classes/script_classes.h"
#include "world/map.h"

namespace {

constexpr int kNameWord = 1, kNameBytes = 16;
// Word offsets of the parameter block in the record.
constexpr int kProjection = 9;  // two vectors: blended, not reachable from scripts
constexpr int kFrequency = 17;
constexpr int kCombine = 21;  // 3 x {first[4], second[4]}
constexpr int kNoise = 45;
constexpr int kEffectParam = 49;
constexpr int kEffectColour = 53;  // 2 x rgbw; w: base and effects normal strength
constexpr int kSideScale = 65;
constexpr int kSideParam = 69;
constexpr int kSideColour = 73;
constexpr int kBeforeLevels = 81;  // left alone by the blend
constexpr int kBaseLevel = 82;
constexpr int kFuzz = 85;
constexpr int kBaseColour = 86;
constexpr int kLastWord = 93;

float Get(const ZWDirtSetting& d, int w) {
    float f;
    std::memcpy(&f, &d.words[w], sizeof f);
    return f;
}
void Put(ZWDirtSetting& d, int w, float f) { std::memcpy(&d.words[w], &f, sizeof f); }

// The last record whose name (read within its 16 bytes) equals name exactly.
ZWDirtSetting* FindDirtMapByName(const char* name) {
    ZWMap* map = ScriptMap();
    if (!map || !name) return nullptr;
    size_t n = std::strlen(name);
    if (n >= size_t(kNameBytes)) return nullptr;
    for (int i = map->m_dirtSettings.Count() - 1; i >= 0; --i) {
        ZWDirtSetting* d = map->m_dirtSettings.At(i);
        const char* field = reinterpret_cast<const char*>(&d->words[kNameWord]);
        if (!std::memcmp(field, name, n) && field[n] == 0) return d;
    }
    return nullptr;
}

void Refresh() {
    if (ZWMap* map = ScriptMap()) map->RefreshAllRegions();
}

// Getters and setters of one float of an indexed field: base + (i - 1) * stride.
template <int Base, int Count, int Stride = 1>
void GetIndexed(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), Count);
    if (d && i >= 0) r.AddFloat(Get(*d, Base + i * Stride));
}
template <int Base, int Count, bool DoRefresh, int Stride = 1>
void SetIndexed(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), Count);
    float f = a.GetFloat(2);
    if (!d || i < 0 || !IsFiniteScriptNumber(f)) return;
    Put(*d, Base + i * Stride, f);
    if (DoRefresh) Refresh();
}
template <int Word>
void GetOne(ScriptValueBlock& a, ScriptValueBlock& r) {
    if (ZWDirtSetting* d = FindDirtMapByName(a.GetString(0))) r.AddFloat(Get(*d, Word));
}
template <int Word, bool DoRefresh>
void SetOne(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    float f = a.GetFloat(1);
    if (!d || !IsFiniteScriptNumber(f)) return;
    Put(*d, Word, f);
    if (DoRefresh) Refresh();
}

void DirtGetCombineScale(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), 3), j = ScriptEntryIndex(a.GetInt(2), 4);
    if (!d || i < 0 || j < 0) return;
    r.AddFloat(Get(*d, kCombine + i * 8 + j));
    r.AddFloat(Get(*d, kCombine + i * 8 + 4 + j));
}
void DirtSetCombineScale(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), 3), j = ScriptEntryIndex(a.GetInt(2), 4);
    float first = a.GetFloat(3), second = a.GetFloat(4);
    if (!d || i < 0 || j < 0 || !IsFiniteScriptNumber(first) || !IsFiniteScriptNumber(second)) return;
    Put(*d, kCombine + i * 8 + j, first);
    Put(*d, kCombine + i * 8 + 4 + j, second);
}

Vec4 GetColour(const ZWDirtSetting& d, int w) { return Vec4{Get(d, w), Get(d, w + 1), Get(d, w + 2), Get(d, w + 3)}; }

void DirtGetEffectColour(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    if (d && i >= 0) r.AddVector(GetColour(*d, kEffectColour + 4 * i));
}
// All four components: the fourth replaces the normal strength held there.
void DirtSetEffectColour(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    Vec4 v = a.GetVector(2);
    if (!d || i < 0 || !IsFiniteScriptVector(v) || !IsFiniteScriptNumber(v.w)) return;
    const float c[4] = {v.x, v.y, v.z, v.w};
    for (int k = 0; k < 4; ++k) Put(*d, kEffectColour + 4 * i + k, c[k]);
    Refresh();
}
// Colour i as a vector, then its fourth value; and set from a vector and a float.
template <int Base>
void GetColourAndFourth(ScriptValueBlock& a, ScriptValueBlock& r) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    if (!d || i < 0) return;
    Vec4 c = GetColour(*d, Base + 4 * i);
    r.AddVector(Vec4{c.x, c.y, c.z, 0.0f});
    r.AddFloat(c.w);
}
template <int Base>
void SetColourAndFourth(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWDirtSetting* d = FindDirtMapByName(a.GetString(0));
    int i = ScriptEntryIndex(a.GetInt(1), 2);
    Vec4 v = a.GetVector(2);
    float w = a.GetFloat(3);
    if (!d || i < 0 || !IsFiniteScriptVector(v) || !IsFiniteScriptNumber(w)) return;
    const float c[4] = {v.x, v.y, v.z, w};
    for (int k = 0; k < 4; ++k) Put(*d, Base + 4 * i + k, c[k]);
    Refresh();
}

void DirtBlendMaps(ScriptValueBlock& a, ScriptValueBlock&) {
    ZWDirtSetting* x = FindDirtMapByName(a.GetString(0));
    ZWDirtSetting* y = FindDirtMapByName(a.GetString(1));
    ZWDirtSetting* target = FindDirtMapByName(a.GetString(2));
    float t = a.GetFloat(3);
    if (!x || !y || !target || !IsFiniteScriptNumber(t)) return;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    // The target may be one of the sources: read both before writing.
    for (int w = kProjection; w <= kLastWord; ++w) {
        if (w == kBeforeLevels) continue;
        float p = Get(*x, w), q = Get(*y, w);
        Put(*target, w, p + (q - p) * t);
    }
    Refresh();
}

}  // namespace

void RegisterDirtMapClass(lua_State* L) {
    static const ScriptClassFunc funcs[] = {
        QEN_SCRIPT_FUNC("GetFrequency", "DirtMap_GetFrequency", "si f", (GetIndexed<kFrequency, 4>)),
        QEN_SCRIPT_FUNC("SetFrequency", "DirtMap_SetFrequency", "sif v", (SetIndexed<kFrequency, 4, false>)),
        QEN_SCRIPT_FUNC("GetCombineScale", "DirtMap_GetCombineScale", "sii ff", DirtGetCombineScale),
        QEN_SCRIPT_FUNC("SetCombineScale", "DirtMap_SetCombineScale", "siiff v", DirtSetCombineScale),
        QEN_SCRIPT_FUNC("GetNoiseParam", "DirtMap_GetNoiseParam", "si f", (GetIndexed<kNoise, 4>)),
        QEN_SCRIPT_FUNC("SetNoiseParam", "DirtMap_SetNoiseParam", "sif v", (SetIndexed<kNoise, 4, true>)),
        QEN_SCRIPT_FUNC("GetEffectParam", "DirtMap_GetDirtParam", "si f", (GetIndexed<kEffectParam, 4>)),
        QEN_SCRIPT_FUNC("SetEffectParam", "DirtMap_SetDirtParam", "sif v", (SetIndexed<kEffectParam, 4, true>)),
        QEN_SCRIPT_FUNC("GetEffectColour", "DirtMap_GetDirtColour", "si z", DirtGetEffectColour),
        QEN_SCRIPT_FUNC("SetEffectColour", "DirtMap_SetDirtColour", "siz v", DirtSetEffectColour),
        QEN_SCRIPT_FUNC("GetEffectBaseNrm", "DirtMap_GetEffectBaseNrm", "s f", (GetOne<kEffectColour + 3>)),
        QEN_SCRIPT_FUNC("SetEffectBaseNrm", "DirtMap_SetEffectBaseNrm", "sf v", (SetOne<kEffectColour + 3, false>)),
        QEN_SCRIPT_FUNC("GetEffectFxNrm", "DirtMap_GetEffectFxNrm", "s f", (GetOne<kEffectColour + 7>)),
        QEN_SCRIPT_FUNC("SetEffectFxNrm", "DirtMap_SetEffectFxNrm", "sf v", (SetOne<kEffectColour + 7, false>)),
        QEN_SCRIPT_FUNC("GetEdgeScale", "DirtMap_GetSideDirtScale", "si f", (GetIndexed<kSideScale, 4>)),
        QEN_SCRIPT_FUNC("SetEdgeScale", "DirtMap_SetSideDirtScale", "sif v", (SetIndexed<kSideScale, 4, true>)),
        QEN_SCRIPT_FUNC("GetEdgeParam", "DirtMap_GetSideDirtParam", "si f", (GetIndexed<kSideParam, 4>)),
        QEN_SCRIPT_FUNC("SetEdgeParam", "DirtMap_SetSideDirtParam", "sif v", (SetIndexed<kSideParam, 4, true>)),
        QEN_SCRIPT_FUNC("GetEdgeColour", "DirtMap_GetSideDirtColour", "si zf", GetColourAndFourth<kSideColour>),
        QEN_SCRIPT_FUNC("SetEdgeColour", "DirtMap_SetSideDirtColour", "sizf v", SetColourAndFourth<kSideColour>),
        QEN_SCRIPT_FUNC("GetProcTexLevel", "DirtMap_GetBaseTextureLevel", "si f", (GetIndexed<kBaseLevel, 3>)),
        QEN_SCRIPT_FUNC("SetProcTexLevel", "DirtMap_SetBaseTextureLevel", "sif v", (SetIndexed<kBaseLevel, 3, true>)),
        QEN_SCRIPT_FUNC("GetProcTexFuzzy", "DirtMap_GetTextureFuzz", "s f", GetOne<kFuzz>),
        QEN_SCRIPT_FUNC("SetProcTexFuzzy", "DirtMap_SetTextureFuzz", "sf v", (SetOne<kFuzz, true>)),
        QEN_SCRIPT_FUNC("GetProcTexColour", "DirtMap_GetBaseColour", "si zf", GetColourAndFourth<kBaseColour>),
        QEN_SCRIPT_FUNC("SetProcTexColour", "DirtMap_SetBaseColour", "sizf v", SetColourAndFourth<kBaseColour>),
        QEN_SCRIPT_FUNC("BlendMaps", "DirtMap_BlendMaps", "sssf v", DirtBlendMaps),
    };
    RegisterScriptClassFuncs(L, "DirtMap", funcs, int(sizeof funcs / sizeof funcs[0]), nullptr, 0);
}
