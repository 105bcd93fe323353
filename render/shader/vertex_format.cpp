#include "render/shader/vertex_format.h"

#include "app/core/console.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/draw_states.h"

const KLVertexElementType VertexElementTypes[kVertexElementTypeCount] = {
    {kGfxDeclColor, 4, 4},     {kGfxDeclShort4, 16, 4},   {kGfxDeclShort4, 8, 4},  {kGfxDeclShort2, 4, 2},
    {kGfxDeclFloat4, 16, 4},   {kGfxDeclFloat3, 12, 3},   {kGfxDeclFloat2, 8, 2},  {kGfxDeclFloat16_4, 8, 4},
    {kGfxDeclFloat16_2, 4, 2}, {kGfxDeclShort2, 4, 2},    {kGfxDeclFloat1, 4, 1},  {kGfxDeclUbyte4, 4, 4},
};

KLVertexFormat* StandardVertexFormats[kStandardVertexFormatCount + 1] = {};
KLVertexFormat* ScreenVertexFormat = nullptr;
KLVertexFormat* ColourTexVertexFormat = nullptr;
KLVertexFormat* RibbonVertexFormat = nullptr;

namespace {

KLVertexFormat g_formats[kVertexFormatTableSize] = {};
int32_t g_formatCount = 0;
uint32_t g_formatGeneration = 1;

KLVertexFormat* Current() { return g_formatCount < kVertexFormatTableSize ? &g_formats[g_formatCount] : nullptr; }

// Formats 12 to 31: element lists of (type, usage, usage index).
struct ElementSpec {
    uint8_t type, usage, index;
};
struct FormatSpec {
    uint8_t count;
    ElementSpec elements[6];
};
constexpr uint8_t P = kGfxUsagePosition, N = kGfxUsageNormal, T = kGfxUsageTexCoord, C = kGfxUsageColor,
                  G = kGfxUsageTangent;
const FormatSpec kListedFormats[20] = {
    {3, {{5, P, 0}, {0, C, 0}, {6, T, 0}}},                                     // 12
    {3, {{5, P, 0}, {0, C, 0}, {5, T, 0}}},                                     // 13
    {3, {{4, P, 0}, {0, C, 0}, {6, T, 0}}},                                     // 14 screen
    {3, {{5, P, 0}, {0, C, 0}, {6, T, 0}}},                                     // 15 colour-textured
    {2, {{4, P, 0}, {6, T, 0}}},                                                // 16
    {3, {{6, P, 0}, {0, C, 0}, {6, T, 0}}},                                     // 17
    {2, {{4, P, 0}, {6, T, 0}}},                                                // 18
    {2, {{6, P, 0}, {5, T, 0}}},                                                // 19
    {4, {{5, P, 0}, {5, N, 0}, {6, T, 0}, {4, T, 1}}},                          // 20
    {2, {{5, P, 0}, {0, C, 0}}},                                                // 21
    {3, {{5, P, 0}, {5, N, 0}, {6, T, 0}}},                                     // 22 ribbon
    {2, {{6, P, 0}, {6, T, 0}}},                                                // 23
    {3, {{4, P, 0}, {4, C, 0}, {6, T, 0}}},                                     // 24
    {2, {{5, P, 0}, {6, T, 0}}},                                                // 25
    {4, {{4, P, 0}, {0, C, 0}, {6, T, 0}, {6, T, 1}}},                          // 26
    {4, {{5, P, 0}, {5, N, 0}, {6, T, 0}, {0, C, 0}}},                          // 27
    {2, {{5, P, 0}, {6, T, 0}}},                                                // 28
    {4, {{5, P, 0}, {0, C, 0}, {6, T, 0}, {6, T, 1}}},                          // 29
    {5, {{5, P, 0}, {0, C, 0}, {6, T, 0}, {5, N, 0}, {4, G, 0}}},               // 30
    {6, {{5, P, 0}, {0, C, 0}, {6, T, 0}, {5, T, 1}, {5, N, 0}, {4, G, 0}}},    // 31
};
const uint32_t kFlagFormats[11] = {0x7, 0xB, 0x17, 0x47, 0x4B, 0xC7, 0x87, 0x247, 0x207, 0x1, 0x3};

}  // namespace

int AddVertexElement(uint32_t type, uint32_t usage, uint32_t usageIndex) {
    KLVertexFormat* f = Current();
    if (!f) {
        ConsolePrint("AddVertexElement: the vertex format table is full (%d formats)\n", kVertexFormatTableSize);
        return 0;
    }
    if (type >= kVertexElementTypeCount) {
        ConsolePrint("AddVertexElement: unknown element type %u\n", type);
        return 0;
    }
    if (f->elementCount >= kVertexFormatMaxElements) {
        ConsolePrint("AddVertexElement: a vertex format holds at most %d elements\n", kVertexFormatMaxElements);
        return 0;
    }
    f->elements[f->elementCount++] = {type, usage, usageIndex, 0};
    return 1;
}

int AddStandardVertexElements(uint32_t flags) {
    int ok = 1;
    if (flags & kVtxFlagPosition) ok &= AddVertexElement(kVtxFloat3, kGfxUsagePosition, 0);
    if (flags & kVtxFlagNormal) ok &= AddVertexElement(kVtxFloat3, kGfxUsageNormal, 0);
    if (flags & kVtxFlagTex2) ok &= AddVertexElement(kVtxFloat2, kGfxUsageTexCoord, 0);
    if (flags & kVtxFlagTex4) ok &= AddVertexElement(kVtxFloat4, kGfxUsageTexCoord, 0);
    if (flags & kVtxFlagColour) ok &= AddVertexElement(kVtxColour, kGfxUsageColor, 0);
    if (flags & kVtxFlagTangent) ok &= AddVertexElement(kVtxFloat4, kGfxUsageTangent, 0);
    if (flags & kVtxFlagSkin) {
        ok &= AddVertexElement(kVtxShort4, kGfxUsageBlendIndices, 0);
        ok &= AddVertexElement(kVtxFloat4, kGfxUsageBlendWeight, 0);
        if (flags & kVtxFlagSkinTex3) ok &= AddVertexElement(kVtxShort2B, kGfxUsageTexCoord, 3);
    }
    return ok;
}

GfxResult BuildVertexDeclaration() {
    KLVertexFormat* f = Current();
    if (!f) return kGfxErrInvalidCall;
    GfxVertexElement elements[kVertexFormatMaxElements + 1];
    int32_t n = 0;
    for (; n < f->elementCount && n < kVertexFormatMaxElements; ++n) {
        KLVertexElement& e = f->elements[n];
        const KLVertexElementType& t = VertexElementTypes[e.type < kVertexElementTypeCount ? e.type : 0];
        e.offset = uint32_t(f->offset);
        elements[n] = {0, uint16_t(e.offset), t.declarationType, kGfxDeclMethodDefault, uint8_t(e.usage),
                       uint8_t(e.usageIndex)};
        f->offset += t.bytes;
    }
    elements[n] = kGfxDeclEnd;
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    return device->CreateVertexDeclaration(elements, &f->declaration);
}

KLVertexFormat* EndVertexFormat() {
    KLVertexFormat* f = Current();
    if (!f) {
        ConsolePrint("EndVertexFormat: the vertex format table is full (%d formats)\n", kVertexFormatTableSize);
        return nullptr;
    }
    BuildVertexDeclaration();
    ++g_formatCount;
    return f;
}

int InitStandardVertexFormats() {
    int ok = 1;
    for (int32_t i = 0; i < 11; ++i) {
        ok &= AddStandardVertexElements(kFlagFormats[i]);
        StandardVertexFormats[i + 1] = EndVertexFormat();
    }
    for (int32_t i = 0; i < 20; ++i) {
        const FormatSpec& spec = kListedFormats[i];
        for (uint8_t e = 0; e < spec.count; ++e)
            ok &= AddVertexElement(spec.elements[e].type, spec.elements[e].usage, spec.elements[e].index);
        StandardVertexFormats[i + 12] = EndVertexFormat();
    }
    ScreenVertexFormat = StandardVertexFormats[14];
    ColourTexVertexFormat = StandardVertexFormats[15];
    RibbonVertexFormat = StandardVertexFormats[22];
    for (int32_t i = 1; i <= kStandardVertexFormatCount; ++i) ok &= StandardVertexFormats[i] ? 1 : 0;
    return ok;
}

int InitStandardVertexFormatsWrapper() { return InitStandardVertexFormats(); }

int32_t GetVertexFormatCount() { return g_formatCount; }
KLVertexFormat* GetCurrentVertexFormat() { return Current(); }

GfxResult SetMainVertexDeclaration(GfxVertexDeclaration* declaration) {
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    GfxResult r = device->SetVertexDeclaration(declaration);
    RenderStateCache.vertexDeclaration = declaration;
    RenderStateCache.stream0Set = 0;
    BoundStream0.current = nullptr;
    return r;
}

GfxResult SetVertexDeclarationOnDevice(GfxDevice* device, GfxVertexDeclaration* declaration) {
    if (!device) return kGfxErrInvalidCall;
    if (device == MainDevice.device) return SetMainVertexDeclaration(declaration);
    return device->SetVertexDeclaration(declaration);
}

GfxResult BindMainVertexDeclaration(GfxVertexDeclaration* declaration) {
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    GfxVertexDeclaration* bound = nullptr;
    const bool asked = device->GetVertexDeclaration(&bound) == kGfxOk;
    if (bound) bound->Release();
    if (asked && bound == declaration) return kGfxOk;
    return SetMainVertexDeclaration(declaration);
}

void SetCurrentStream0Buffer(VLVertexBuffer* buffer) { BoundStream0.current = buffer; }

void ReleaseVertexFormats() {
    for (KLVertexFormat& f : g_formats) {
        if (f.declaration) f.declaration->Release();
        f = KLVertexFormat{};
    }
    g_formatCount = 0;
    for (KLVertexFormat*& p : StandardVertexFormats) p = nullptr;
    ScreenVertexFormat = ColourTexVertexFormat = RibbonVertexFormat = nullptr;
    ++g_formatGeneration;
}

uint32_t GetVertexFormatGeneration() { return g_formatGeneration; }
