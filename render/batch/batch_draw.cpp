// Drawing batches. While a list is drawn the batch path keeps a record of what it knows the device holds: the
// default states the pass began with and everything the batches of the list set since. A batch drawn right after
// the batch the record describes sends only what differs from it; any other batch, or one drawn with the
// elision off, sets its states in full.
#include <algorithm>
#include <cstring>

#include "app/engine_frame.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/draw_states.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"

GfxRect SharedScissorRect = {0, 0, 0, 0};
int32_t BatchStateElision = 1;

namespace {

constexpr uint32_t kMaxAppliedSamplerState = 12;
constexpr uint32_t kTrackedRenderStates = kGfxRenderStateCount;
constexpr uint32_t kTrackedSamplerTypes = kMaxAppliedSamplerState + 1;
constexpr uint32_t kColourWriteStates[4] = {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2,
                                            kGfxRsColorWriteEnable3};

template <class T, uint32_t N>
struct Known {
    T value[N];
    bool known[N];
};

struct DeviceRecord {
    bool active = false;
    bool afterDefaults = false;
    const KLRenderBatch* after = nullptr;
    Known<uint32_t, kTrackedRenderStates> renderStates;
    Known<uint32_t, kTrackedSamplerTypes> samplers[kBatchSamplerStages];
    float vertexRegisters[kGfxVsFloatRegs][4];
    bool vertexKnown[kGfxVsFloatRegs];
    float pixelRegisters[kGfxPsFloatRegs][4];
    bool pixelKnown[kGfxPsFloatRegs];
    Known<int32_t, kGfxBoolRegs> bools;
    int32_t ints[kGfxIntRegs][4];
    bool intKnown[kGfxIntRegs];
    const KLCompiledShader* shader = nullptr;
    bool shaderKnown = false;
    GfxVertexDeclaration* declaration = nullptr;
    bool declarationKnown = false;
    VLVertexBuffer* streams[kGfxMaxStreams];
    uint32_t strides[kGfxMaxStreams];
    bool streamKnown[kGfxMaxStreams];
    VLIndexBuffer* indices = nullptr;
    bool indicesKnown = false;
    float clipPlane[4];
    bool clipKnown = false;
    bool clipFromDefault = false;

    void Forget() {
        std::memset(renderStates.known, 0, sizeof renderStates.known);
        for (auto& s : samplers) std::memset(s.known, 0, sizeof s.known);
        std::memset(vertexKnown, 0, sizeof vertexKnown);
        std::memset(pixelKnown, 0, sizeof pixelKnown);
        std::memset(bools.known, 0, sizeof bools.known);
        std::memset(intKnown, 0, sizeof intKnown);
        std::memset(streamKnown, 0, sizeof streamKnown);
        shaderKnown = declarationKnown = indicesKnown = clipKnown = clipFromDefault = false;
        afterDefaults = false;
        after = nullptr;
    }
};
DeviceRecord g_device;

// Every setter below sets unless `elide` and the record knows the device already holds the value, and records.
void SetState(uint32_t state, uint32_t value, bool elide) {
    const bool tracked = state < kTrackedRenderStates;
    if (elide && tracked && g_device.renderStates.known[state] && g_device.renderStates.value[state] == value) return;
    SetRenderStateCached(state, value);
    if (!tracked) return;
    g_device.renderStates.value[state] = value;
    g_device.renderStates.known[state] = true;
}

void SetSampler(GfxDevice* device, uint32_t stage, uint32_t type, uint32_t value, bool elide) {
    const bool tracked = stage < uint32_t(kBatchSamplerStages) && type < kTrackedSamplerTypes;
    if (elide && tracked && g_device.samplers[stage].known[type] && g_device.samplers[stage].value[type] == value) return;
    device->SetSamplerState(stage, type, value);
    if (!tracked) return;
    g_device.samplers[stage].value[type] = value;
    g_device.samplers[stage].known[type] = true;
}

// The registers [0, count) of the batch, sent as the one range that covers every register the device does not
// already hold.
template <class T, class Send>
void UploadRegisters(const T* values, uint32_t width, uint32_t count, T* known, bool* isKnown, uint32_t capacity,
                     bool elide, Send send) {
    count = std::min(count, capacity);
    if (!count) return;
    uint32_t lo = 0, hi = count;
    if (elide) {
        auto same = [&](uint32_t r) {
            return isKnown[r] && std::memcmp(known + size_t(r) * width, values + size_t(r) * width, sizeof(T) * width) == 0;
        };
        while (lo < count && same(lo)) ++lo;
        if (lo == count) return;
        while (hi > lo && same(hi - 1)) --hi;
    }
    send(lo, values + size_t(lo) * width, hi - lo);
    std::memcpy(known, values, sizeof(T) * width * count);
    std::fill(isKnown, isKnown + count, true);
}

void UploadConstants(GfxDevice* device, KLRenderBatch& b, bool elide) {
    UploadRegisters(b.vertexConstants, 4, b.vertexConstantCount, &g_device.vertexRegisters[0][0], g_device.vertexKnown,
                    kGfxVsFloatRegs, elide, [&](uint32_t r, const float* v, uint32_t n) {
                        device->SetVertexShaderConstantF(r, v, n);
                    });
    UploadRegisters(&b.pixelConstants[0][0], 4, b.pixelConstantCount, &g_device.pixelRegisters[0][0],
                    g_device.pixelKnown, uint32_t(kBatchPixelRegisters), elide,
                    [&](uint32_t r, const float* v, uint32_t n) { device->SetPixelShaderConstantF(r, v, n); });
    b.pixelBoolCount = std::min((b.pixelBoolCount + 3) & ~3u, uint32_t(kBatchBoolRegisters));
    UploadRegisters(b.pixelBools, 1, b.pixelBoolCount, g_device.bools.value, g_device.bools.known,
                    uint32_t(kBatchBoolRegisters), elide,
                    [&](uint32_t r, const int32_t* v, uint32_t n) { device->SetPixelShaderConstantB(r, v, n); });
    UploadRegisters(&b.pixelInts[0][0], 4, b.pixelIntCount, &g_device.ints[0][0], g_device.intKnown,
                    uint32_t(kBatchIntRegisters), elide,
                    [&](uint32_t r, const int32_t* v, uint32_t n) { device->SetPixelShaderConstantI(r, v, n); });
}

void BindBatchShader(GfxDevice* device, const KLRenderBatch& b, bool elide) {
    if (!b.shader) return;
    // The depth-only bind leaves the pixel shader and switches colour writes off, whatever was bound.
    if (RendererDepthOnlyFlag) {
        KLShaderBuilder::BindShader(device, b.shader);
        g_device.shaderKnown = false;
        for (uint32_t s : kColourWriteStates) {
            g_device.renderStates.value[s] = 0;
            g_device.renderStates.known[s] = true;
        }
        return;
    }
    if (elide && g_device.shaderKnown && g_device.shader == b.shader) return;
    KLShaderBuilder::BindShader(device, b.shader);
    g_device.shader = b.shader;
    g_device.shaderKnown = true;
}

void SetBatchClipPlane(GfxDevice* device, const KLRenderBatch& b, bool elide) {
    const bool isDefault = (b.flags & kBatchDefaultClipPlane) != 0;
    if (elide && g_device.clipKnown) {
        // A batch with the default plane does not care which plane a batch with the default left in place.
        if (isDefault && g_device.clipFromDefault) return;
        if (std::memcmp(g_device.clipPlane, b.clipPlane, sizeof b.clipPlane) == 0) {
            g_device.clipFromDefault = g_device.clipFromDefault && isDefault;
            return;
        }
    }
    device->SetClipPlane(0, b.clipPlane);
    std::memcpy(g_device.clipPlane, b.clipPlane, sizeof b.clipPlane);
    g_device.clipKnown = true;
    g_device.clipFromDefault = isDefault;
}

void ApplyBatchRenderStates(const KLRenderBatch& b, const KLRenderBatch* prev, bool elide) {
    if (elide && prev && b.renderStateBlock >= 0 && prev->renderStateBlock == b.renderStateBlock) return;
    if (prev && (prev->flags & kBatchStencilEnabled) && !(b.flags & kBatchStencilEnabled))
        SetState(kGfxRsStencilEnable, 0, elide);
    if (prev && (prev->flags & kBatchDepthBias) && !(b.flags & kBatchDepthBias)) SetState(kGfxRsDepthBias, 0, elide);
    for (uint32_t i = 0; i < b.renderStateCount; ++i) {
        const KLRenderStatePair& p = b.renderStates[i];
        if (elide) {
            // A later entry for the same state wins; this one would be overwritten at once.
            bool later = false;
            for (uint32_t j = i + 1; j < b.renderStateCount && !later; ++j) later = b.renderStates[j].state == p.state;
            if (later) continue;
        }
        SetState(p.state, p.value, elide);
    }
}

void ApplyBlendDescriptor(uint32_t d, bool elide) {
    SetState(kGfxRsSrcBlend, d & 0x1F, elide);
    SetState(kGfxRsBlendOp, (d >> 5) & 0x7, elide);
    SetState(kGfxRsDestBlend, (d >> 8) & 0xFF, elide);
    SetState(kGfxRsSrcBlendAlpha, (d >> 16) & 0x1F, elide);
    SetState(kGfxRsBlendOpAlpha, (d >> 21) & 0x7, elide);
    SetState(kGfxRsDestBlendAlpha, (d >> 24) & 0xFF, elide);
}

void SetStageSamplerStates(GfxDevice* device, const KLRenderBatch& b, uint32_t stage, bool elide) {
    for (uint32_t i = 0; i < b.samplerStateCount; ++i) {
        const KLSamplerStateEntry& e = b.samplerStates[i];
        if (e.stage == stage && e.state <= kMaxAppliedSamplerState) SetSampler(device, stage, e.state, e.value, elide);
    }
}

void ApplyBatchTexturesAndSamplers(GfxDevice* device, const KLRenderBatch& b, const KLRenderBatch* prev, bool elide) {
    // The bind cache of the texture table sends a stage's texture only when it changes.
    for (uint32_t s = 0; s < uint32_t(kBatchTextureStages); ++s)
        if (!prev || (b.flags & BatchTextureFlag(s))) KLTextureManager::Bind(device, s, b.textures[s]);
    for (uint32_t s = 0; s < uint32_t(kBatchSamplerStages); ++s) {
        if (prev && (prev->flags & BatchLodBiasFlag(s)) && !(b.flags & BatchLodBiasFlag(s)))
            SetSampler(device, s, kGfxSampMipLodBias, 0, elide);
        if (prev && !(b.flags & BatchSamplerFlag(s))) continue;
        const int32_t block = b.samplerStateBlocks[s];
        if (elide && prev && block >= 0 && prev->samplerStateBlocks[s] == block) continue;
        SetStageSamplerStates(device, b, s, elide);
    }
}

void SetBatchDeclaration(const KLRenderBatch& b, bool elide) {
    GfxVertexDeclaration* d = b.vertexDeclaration->declaration;
    if (elide && g_device.declarationKnown && g_device.declaration == d) return;
    SetMainVertexDeclaration(d);
    g_device.declaration = d;
    g_device.declarationKnown = true;
}

void SetBatchStreams(GfxDevice* device, const KLRenderBatch& b, bool elide) {
    const uint32_t s = b.streamIndex;
    const bool tracked = s < kGfxMaxStreams;
    if (!(elide && tracked && g_device.streamKnown[s] && g_device.streams[s] == b.vertexBuffer &&
          g_device.strides[s] == b.streamStride)) {
        if (s == 0) SetVertexStream0(b.vertexBuffer, b.streamStride);
        else device->SetStreamSource(s, b.vertexBuffer->GetDeviceBuffer(), 0, b.streamStride);
        if (tracked) {
            g_device.streams[s] = b.vertexBuffer;
            g_device.strides[s] = b.streamStride;
            g_device.streamKnown[s] = true;
        }
    }
    if (elide && g_device.indicesKnown && g_device.indices == b.indexBuffer) return;
    device->SetIndices(b.indexBuffer->GetDeviceBuffer());
    g_device.indices = b.indexBuffer;
    g_device.indicesKnown = true;
}

void ClampScissor(GfxDevice* device) {
    const int32_t width = int32_t(ScreenSize.width), height = int32_t(ScreenSize.height);
    GfxRect& r = SharedScissorRect;
    r.left = std::clamp(r.left, 0, width);
    r.right = std::clamp(r.right, 0, width);
    r.top = std::clamp(r.top, 0, height);
    r.bottom = std::clamp(r.bottom, 0, height);
    device->SetScissorRect(&r);
}

bool Drawable(const KLRenderBatch& b) {
    if (b.primitiveCount < 1 || (b.listFlags & kListSkip)) return false;
    if (!b.vertexBuffer || !b.vertexBuffer->GetDeviceBuffer()) return false;
    if (!b.indexBuffer || !b.indexBuffer->GetDeviceBuffer()) return false;
    // The device refuses a draw without a declaration.
    return b.vertexDeclaration && b.vertexDeclaration->declaration;
}

// The record describes the device after `prev` (or after the pass's default states, for the first batch).
bool RecordHolds(const KLRenderBatch* prev) {
    return g_device.active && g_device.after == prev && (prev || g_device.afterDefaults);
}

// The states an additive or refracting part changes and sets back after its draws.
constexpr uint32_t kSavedStates[] = {kGfxRsSrcBlend,         kGfxRsDestBlend,        kGfxRsBlendOp, kGfxRsZWriteEnable,
                                     kGfxRsAlphaTestEnable,  kGfxRsAlphaBlendEnable, kGfxRsAlphaRef};
constexpr uint32_t kSavedStateCount = sizeof kSavedStates / sizeof kSavedStates[0];

uint32_t DeviceState(GfxDevice* device, uint32_t state) {
    uint32_t value = 0;
    device->GetRenderState(state, &value);
    return value;
}

// The batch's cull state: the last entry of its render-state list, else what the device holds.
uint32_t BatchCull(GfxDevice* device, const KLRenderBatch& b) {
    for (uint32_t i = b.renderStateCount; i-- > 0;)
        if (b.renderStates[i].state == kGfxRsCullMode) return b.renderStates[i].value;
    return DeviceState(device, kGfxRsCullMode);
}

}  // namespace

void BeginBatchStateTracking(int fromDefaults) {
    g_device.Forget();
    g_device.active = true;
    if (!fromDefaults) return;
    uint32_t n = 0;
    for (const KLStateValue* s = DefaultRenderStateValues(&n); n--; ++s) {
        g_device.renderStates.value[s->state] = s->value;
        g_device.renderStates.known[s->state] = true;
    }
    for (auto& stage : g_device.samplers) {
        for (const KLStateValue* s = DefaultSamplerStateValues(&n); n--; ++s) {
            stage.value[s->state] = s->value;
            stage.known[s->state] = true;
        }
    }
    g_device.afterDefaults = true;
}

void EndBatchStateTracking() {
    g_device.Forget();
    g_device.active = false;
}

int DrawBatch(KLRenderBatch* batch, const KLRenderBatch* previous) {
    GfxDevice* device = MainDevice.device;
    if (!device || !batch || !Drawable(*batch)) return 0;
    KLRenderBatch& b = *batch;
    const bool elide = BatchStateElision != 0 && RecordHolds(previous);
    if (!elide) g_device.Forget();
    // Without the elision the previous batch still decides what must be switched back off.
    const KLRenderBatch* prev = previous;

    for (uint32_t s = 0; s < uint32_t(kBatchSamplerStages); ++s)
        if (b.samplerStateBlocks[s] == kStateBlockUnknown) b.samplerStateBlocks[s] = FindSamplerStateBlock(b, s);
    if (b.renderStateBlock == kStateBlockUnknown) b.renderStateBlock = FindRenderStateBlock(b);

    uint32_t saved[kSavedStateCount] = {};
    if (b.extraDraws & kBatchDrawRestoreStates)
        for (uint32_t i = 0; i < kSavedStateCount; ++i) saved[i] = DeviceState(device, kSavedStates[i]);
    const uint32_t previousCull =
        (b.extraDraws & kBatchDrawFirstWithPreviousCull) ? DeviceState(device, kGfxRsCullMode) : 0u;

    const bool scissor = (b.listFlags & kListScissor) != 0;
    if (scissor) {
        SetState(kGfxRsScissorTestEnable, 1, elide);
        ClampScissor(device);
    }
    UploadConstants(device, b, elide);
    BindBatchShader(device, b, elide);
    SetBatchClipPlane(device, b, elide);
    ApplyBatchRenderStates(b, prev, elide);
    ApplyBlendDescriptor(b.blend[0], elide);
    ApplyBatchTexturesAndSamplers(device, b, prev, elide);
    SetBatchDeclaration(b, elide);
    SetBatchStreams(device, b, elide);
    auto draw = [&] {
        device->DrawIndexedPrimitive(b.primitiveType, b.baseVertexIndex, 0, b.numVertices, b.startIndex,
                                     b.primitiveCount);
        if (b.extraDraws & kBatchDrawChromePass)
            device->DrawIndexedPrimitive(b.primitiveType, b.baseVertexIndex, 0, b.numVertices, b.startIndex,
                                         b.primitiveCount);
    };
    if (b.extraDraws & kBatchDrawFirstWithPreviousCull) {
        const uint32_t own = BatchCull(device, b);
        SetState(kGfxRsCullMode, previousCull, elide);
        draw();
        SetState(kGfxRsCullMode, own, elide);
    }
    draw();
    if (b.extraDraws & kBatchDrawDepthWritesAfter) SetState(kGfxRsZWriteEnable, 1, elide);
    if (b.extraDraws & kBatchDrawRestoreStates)
        for (uint32_t i = 0; i < kSavedStateCount; ++i) SetState(kSavedStates[i], saved[i], elide);
    if (scissor) SetState(kGfxRsScissorTestEnable, 0, elide);
    // States set back outside the batch's list: a next batch of the same state block must set its own again.
    g_device.after = (b.extraDraws & (kBatchDrawRestoreStates | kBatchDrawDepthWritesAfter)) ? nullptr : &b;
    g_device.afterDefaults = false;
    return 1;
}

void DrawBatchList(uint32_t count, KLRenderBatch* const* batches) {
    if (!batches) return;
    const bool own = !g_device.active;
    if (own) BeginBatchStateTracking(0);
    const KLRenderBatch* previous = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        KLRenderBatch* b = batches[i];
        if (!b || !b->vertexBuffer || !b->indexBuffer) continue;
        if (DrawBatch(b, previous)) previous = b;
    }
    if (own) EndBatchStateTracking();
}
