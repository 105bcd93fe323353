#include "render/lighting/effects/electric_arcs.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/core/random.h"
#include "render/device_user.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"

ArcTables Arcs = {};

namespace {

struct ArcRender {
    KLCompiledShader* shader = nullptr;
    int32_t made = 0;
    uint32_t generation = 0;
    KLVertexFormat* format = nullptr;
    uint32_t formatGeneration = 0;  // the format table's, so a restarted renderer's table gets its own entry
};
ArcRender& Render() {
    static ArcRender* r = new ArcRender;
    return *r;
}

const ArcType kDefinedTypes[3] = {
    {15, 25, 0.25f, 0.3f, 3000, 3000, 0.05f, 0.1f, 1.25f, 5, 10, 20, 0.2f, 0.5f, 0xFF8888FFu, 0.9f, 0.4f, 500, 500},
    {5, 10, 0.1f, 0.4f, 100, 200, 0.2f, 0.4f, 1.25f, 5, 10, 20, 0.2f, 0.5f, 0xFF8888FFu, 0.8f, 0.6f, 750, 1000},
    {7, 15, 0.15f, 0.3f, 5000, 5000, 0.2f, 0.3f, 2, 7, 10, 20, 0, 0, 0xFF8888FFu, 0.8f, 0.8f, 750, 1000}};

// The generator reads its style in its own order: steps, split chance, jitter, split ratios, aim weights.
void WriteGeneratorStyle(int32_t t, const ArcType& a) {
    float* s = BoltEffectTables.styles[t];
    s[kBoltLengthMin] = a.stepMin, s[kBoltLengthMax] = a.stepMax, s[kBoltSplitChance] = a.splitChance;
    s[kBoltWander] = a.jitter, s[kBoltSplitRatioMin] = a.splitRatioMin, s[kBoltSplitRatioMax] = a.splitRatioMax;
    s[kBoltPullMin] = a.aimMin, s[kBoltPullMax] = a.aimMax;
    BoltEffectTables.typeStyle[t] = t;
}
Vec3 Normalised(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : v;
}

void Grow(Vec3& lo, Vec3& hi, const Vec3& p) {
    lo = MakeVec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = MakeVec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

void Append(const Vec3& p, float across, uint32_t colour) {
    Arcs.vertices[Arcs.vertexCount++] = ArcVertex{p.x, p.y, p.z, across, colour};
}

}  // namespace

void InitArcs() {
    if (!Arcs.vertices) Arcs.vertices = new (std::nothrow) ArcVertex[kArcVertices];
    Arcs.vertexCount = 0;
    ResetBoltSegments();
    for (ArcBolt& b : Arcs.bolts) b = ArcBolt{};
    for (ArcType& t : Arcs.types) t = ArcType{};
    for (int32_t t = 0; t < 3; ++t) {
        Arcs.types[t] = kDefinedTypes[t];
        WriteGeneratorStyle(t, kDefinedTypes[t]);
    }
    Arcs.typeCount = 3;
    ArcRender& r = Render();
    if (!r.format || r.formatGeneration != GetVertexFormatGeneration()) {
        r.formatGeneration = GetVertexFormatGeneration();
        // Position, the across coordinate as texture coordinate 0, colour.
        AddVertexElement(kVtxFloat3, kGfxUsagePosition, 0);
        AddVertexElement(kVtxFloat1, kGfxUsageTexCoord, 0);
        AddVertexElement(kVtxColour, kGfxUsageColor, 0);
        r.format = EndVertexFormat();
    }
}

int32_t AllocArcBolt() {
    for (int32_t i = 0; i < kArcBolts; ++i)
        if (!Arcs.bolts[i].active) {
            Arcs.bolts[i] = ArcBolt{};
            Arcs.bolts[i].active = 1;
            Arcs.bolts[i].root = -1;
            return i;
        }
    return -1;
}

void FreeArcBolt(int32_t index) {
    if (index < 0 || index >= kArcBolts || !Arcs.bolts[index].active) return;
    Arcs.bolts[index].active = 0;
    FreeArcSegmentTree(Arcs.bolts[index].root);
    Arcs.bolts[index].root = -1;
}

ArcBolt* GetArcBolt(int32_t index) {
    return index >= 0 && index < kArcBolts && Arcs.bolts[index].active ? &Arcs.bolts[index] : nullptr;
}
int IsArcBoltActive(int32_t index) { return GetArcBolt(index) ? 1 : 0; }
ArcType* GetArcType(int32_t index) { return index >= 0 && index < kArcTypeSlots ? &Arcs.types[index] : nullptr; }

int32_t AllocArcSegment() {
    BoltEffectTablesRecord& t = BoltEffectTables;
    if (t.freeCount <= 0) return -1;
    const int32_t e = t.freeStack[--t.freeCount];
    t.segments[e] = BoltSegment{1, -1, {-1, -1}, 0, 0.0f, {0, 0, 0, 0}};
    return e;
}

void FreeArcSegmentTree(int32_t index) {
    BoltEffectTablesRecord& t = BoltEffectTables;
    if (index < 0 || index >= kArcSegments || !t.segments[index].active) return;
    if (t.freeCount < kArcSegments) t.freeStack[t.freeCount++] = index;
    BoltSegment& s = t.segments[index];
    s.active = 0;
    const int32_t children[2] = {s.children[0], s.children[1]};
    const int32_t count = std::clamp(s.childCount, 0, 2);
    for (int32_t c = 0; c < count; ++c) FreeArcSegmentTree(children[c]);
}

int32_t GetUsedArcSegmentCount() { return kArcSegments - BoltEffectTables.freeCount; }

int32_t CreateArcBolt(int32_t type, float scale, const Vec3& start, const Vec3& end) {
    if (type < 0 || type >= Arcs.typeCount) return -1;
    const int32_t index = AllocArcBolt();
    if (index < 0) return -1;
    ArcBolt& b = Arcs.bolts[index];
    const ArcType& a = Arcs.types[type];
    b.scale = scale;
    BoltEffectTables.target = {end.x, end.y, end.z, 1.0f};
    BoltEffectTables.pull = 1;
    b.unread = 0;
    const float length = (a.lengthMin + BoltRandomFloat() * (a.lengthMax - a.lengthMin)) * scale;
    b.type = type;
    b.root = AllocArcSegment();
    if (b.root < 0) {
        FreeArcBolt(index);
        return -1;
    }
    BoltSegment& root = BoltEffectTables.segments[b.root];
    root.parent = -1;
    root.end = {start.x, start.y, start.z, 0.0f};
    root.intensity = 1.0f;
    b.life = a.lifeMin + BoltRandomFloat() * (a.lifeMax - a.lifeMin);
    b.age = 0.0f;
    Vec3 lo = start, hi = start;
    if (!GenerateBoltBranch(Normalised(Vec3Sub(end, start)), b.root, length, type, lo, hi)) {
        FreeArcBolt(index);
        return -1;
    }
    b.active = 1;
    if (IsBoxInViewFrustum(lo, hi)) return index;
    FreeArcBolt(index);
    return -1;
}

int BuildArcQuads(int32_t s, ArcBolt& bolt, Vec3& lo, Vec3& hi) {
    if (s < 0 || s >= kArcSegments) return 0;
    // A leaf ends its branch before the in-use test.
    const BoltSegment& seg = BoltEffectTables.segments[s];
    if (seg.childCount <= 0) return 1;
    if (!seg.active) return 0;
    const Vec3 p = Vec3FromVec4(seg.end);
    Grow(lo, hi, p);
    const ArcType& type = Arcs.types[std::clamp(bolt.type, 0, kArcTypeSlots - 1)];
    const Vec3 camera = CameraPosition();
    const int32_t count = std::min(seg.childCount, 2);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t ci = seg.children[k];
        if (ci < 0 || ci >= kArcSegments) continue;
        if (count == 2 && BoltRandomFloat() > (k == 0 ? type.firstBranchChance : type.secondBranchChance)) continue;
        if (Arcs.vertexCount + 6 > kArcVertices) return 0;
        const BoltSegment& child = BoltEffectTables.segments[ci];
        const Vec3 c = Vec3FromVec4(child.end);
        const Vec3 from = seg.parent < 0 || seg.parent >= kArcSegments ? Vec3Sub(p, c)
                                                                       : Vec3Sub(Vec3FromVec4(BoltEffectTables.segments[seg.parent].end), p);
        const Vec3 side = Normalised(Vec3Cross(from, Vec3Sub(camera, p)));
        const float w = type.widthMin + (type.widthMax - type.widthMin) * seg.intensity;
        Append(Vec3Add(p, Vec3Scale(side, w)), 1.0f, bolt.colour);
        Append(Vec3Add(p, Vec3Scale(side, w)), 1.0f, bolt.colour);
        Append(Vec3Sub(p, Vec3Scale(side, w)), -1.0f, bolt.colour);
        const Vec3 side2 = Normalised(Vec3Cross(Vec3Sub(p, c), Vec3Sub(camera, c)));
        const float w2 = type.widthMin + (type.widthMax - type.widthMin) * child.intensity;
        Append(Vec3Add(c, Vec3Scale(side2, w2)), 1.0f, bolt.colour);
        Append(Vec3Sub(c, Vec3Scale(side2, w2)), -1.0f, bolt.colour);
        Append(Vec3Sub(c, Vec3Scale(side2, w2)), -1.0f, bolt.colour);
        if (!BuildArcQuads(ci, bolt, lo, hi)) return 0;
    }
    return 1;
}

int UpdateArcs() {
    Arcs.vertexCount = 0;
    if (!Arcs.vertices) return 1;
    for (ArcBolt& b : Arcs.bolts) {
        if (!b.active) continue;
        b.age += 1.0f;
        if (b.life <= b.age) {
            b.active = 0;
            FreeArcSegmentTree(b.root);
            b.root = -1;
            continue;
        }
        const float f = 1.0f - b.age / b.life;
        const uint32_t alpha = uint32_t(std::clamp(f * f * 255.0f, 0.0f, 255.0f));
        b.colour = (alpha << 24) | (Arcs.types[std::clamp(b.type, 0, kArcTypeSlots - 1)].colour & 0x00FFFFFFu);
        const Vec3 r = b.root >= 0 && b.root < kArcSegments ? Vec3FromVec4(BoltEffectTables.segments[b.root].end) : MakeVec3(0, 0, 0);
        Vec3 lo = r, hi = r;
        BuildArcQuads(b.root, b, lo, hi);
        b.centre[0] = (lo.x + hi.x) * 0.5f, b.centre[1] = (lo.y + hi.y) * 0.5f, b.centre[2] = (lo.z + hi.z) * 0.5f;
        b.size = Vec3Length(Vec3Sub(hi, lo));
    }
    return 1;
}

void RenderArcs() {
    if (Arcs.vertexCount < 3 || !Arcs.vertices) return;
    ArcRender& r = Render();
    if (!r.made || r.generation != ShaderBuilderGeneration.load()) {
        r.made = 1;
        r.generation = ShaderBuilderGeneration.load();
        r.shader = nullptr;
        const int32_t fragment = KLShaderBuilder::LoadFragment("lightning.frg");
        if (fragment > 0) {
            ShaderKey key;
            key.AddFeature(uint32_t(fragment));
            r.shader = KLShaderBuilder::FindOrCreateShader(key);
        }
    }
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    if (r.shader) KLShaderBuilder::BindShader(device, r.shader);
    if (r.format && r.format->declaration) SetMainVertexDeclaration(r.format->declaration);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    if (r.shader) {
        static const int32_t wvpId = GetShaderConstantId("g_wvp");
        Matrix4 vp, t;
        Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
        Matrix4Transpose(vp, t);
        r.shader->vertexConstants.SetMatrix(wvpId, &t.m[0][0]);
    }
    device->DrawPrimitiveUP(kGfxPtTriangleStrip, uint32_t(Arcs.vertexCount - 2), Arcs.vertices, sizeof(ArcVertex));
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
}

void ResetArcShader() { Render().made = 0, Render().shader = nullptr, Render().format = nullptr; }
