#include "render/services/scene_emitters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "platform/gfx/gfx_device.h"
#include "render/deferred_objects.h"
#include "render/render_state_cache.h"
#include "render/renderer_init.h"
#include "render/texture_table.h"
#include "render/view.h"

SceneEmitterSettings g_SceneEmitterSettings;

namespace {

constexpr uint32_t kEmitterFvf = 0x142u;  // position, diffuse colour, one texture coordinate

SceneEmitter g_emitters[kMaxSceneEmitters];
VLVertexBuffer* g_ringVertices[kEmitterRingSize] = {};
VLIndexBuffer* g_ringIndices[kEmitterRingSize] = {};
int32_t g_ringIndex = 0;
int32_t g_drawCount = 0;
uint32_t g_particleRandom = 0;

struct PointListSlot {
    int32_t used = 0;
    std::vector<Vec4> points;
};
PointListSlot g_pointLists[kMaxScenePointLists + 1];  // ids 1..63
int32_t g_pointListHighWater = 0;

uint32_t Lcg(uint32_t v) { return v * 7351u + 10437777u; }
uint32_t Ror5(uint32_t v) { return (v >> 5) | (v << 27); }

void FreeEmitter(SceneEmitter& e) {
    std::free(e.particles);
    delete e.attachment;
    e = SceneEmitter{};
}

int32_t Round(float v) { return int32_t(std::lround(v)); }

Vec3 Row(const Matrix4& m, int r) { return MakeVec3(m.m[r][0], m.m[r][1], m.m[r][2]); }

}  // namespace

void InitSceneEmitterTable(int enabled) {
    ClearSceneEmitters();
    g_SceneEmitterSettings.enabled = enabled ? 1 : 0;
}

void ClearSceneEmitters() {
    for (SceneEmitter& e : g_emitters) FreeEmitter(e);
}

SceneEmitter* GetSceneEmitter(int32_t id) {
    if (id < 1 || id > kMaxSceneEmitters) return nullptr;
    SceneEmitter& e = g_emitters[id - 1];
    return e.particleCount < 0 ? nullptr : &e;
}

int32_t CreateSceneEmitter(const uint8_t* block, size_t size) {
    if (!g_SceneEmitterSettings.enabled) return 0;
    if (!block || size < kSceneEmitterBlockSize) {
        ConsolePrint("Scene emitter: parameter block of %zu bytes is shorter than %zu - refused\n", size,
                     kSceneEmitterBlockSize);
        return 0;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxSceneEmitters && slot < 0; ++i)
        if (g_emitters[i].particleCount < 0) slot = i;
    if (slot < 0) return 0;

    ByteReader in(block, size);
    auto i32 = [&](size_t at) {
        int32_t v = 0;
        in.Seek(at);
        in.I32(v);
        return v;
    };
    auto i16 = [&](size_t at) {
        int16_t v = 0;
        in.Seek(at);
        in.I16(v);
        return v;
    };
    auto f32 = [&](size_t at) {
        float v = 0.0f;
        in.Seek(at);
        in.F32(v);
        return v;
    };
    const int32_t asked = i32(0);
    const int16_t columnsLog2 = i16(172), rowsLog2 = i16(176);
    if (asked < 0 || columnsLog2 < 0 || columnsLog2 > kMaxEmitterFrameLog2 || rowsLog2 < 0 ||
        rowsLog2 > kMaxEmitterFrameLog2) {
        ConsolePrint("Scene emitter: capacity %d or frame grid 2^%d x 2^%d out of range - refused\n", asked,
                     columnsLog2, rowsLog2);
        return 0;
    }
    SceneEmitter& e = g_emitters[slot];
    e = SceneEmitter{};
    const int32_t divisor = std::max(g_SceneEmitterSettings.particleDivisor, 1);
    const int32_t capacity = std::min(asked, kMaxKeyedParticles / divisor);
    e.particleCount = 0;
    e.capacity = e.capacity2 = capacity;
    if (capacity > 0) {
        const size_t bytes = size_t(capacity) * sizeof(SceneParticle);
        e.particles = static_cast<SceneParticle*>(std::aligned_alloc(16, (bytes + 15) & ~size_t(15)));
        if (e.particles) std::memset(e.particles, 0, bytes);
        else e.capacity = e.capacity2 = 0;
    }
    const int16_t emission = i16(178);
    e.emission = emission ? emission : 1;
    e.seed = (uint32_t(RandomInt(-1)) & 0xFFFFu) * 1000u >> 16;
    e.texture = uint32_t(i32(4));
    e.blend = i32(8);
    e.flags = uint32_t(i32(12));
    e.lifeMin = i32(16);
    e.lifeRange = i32(20) - e.lifeMin;
    const float scale = f32(88);
    for (int p = 0; p < 6; ++p) {
        const float lo = scale * f32(24 + size_t(p) * 8), hi = scale * f32(28 + size_t(p) * 8);
        e.pairs[p][0] = lo;
        e.pairs[p][1] = hi - lo;
    }
    e.sizeOverLife[0] = f32(72);
    e.sizeOverLife[1] = f32(76) - f32(72);
    // Colours are stored blue, green, red, alpha.
    static const int kChannel[4] = {2, 1, 0, 3};
    for (int c = 0; c < 4; ++c) {
        const int birth = block[80 + kChannel[c]], death = block[84 + kChannel[c]];
        e.birthColour[c] = birth;
        e.colourRange[c] = death - birth;
    }
    for (int v = 0; v < 5; ++v) {
        const size_t at = 92 + size_t(v) * 16;
        e.vectors[v] = Vec4{f32(at), f32(at + 4), f32(at + 8), 0.0f};
    }
    e.next = slot + 1;
    e.columnsLog2 = columnsLog2;
    e.animationValue = i16(174);
    e.rowsLog2 = rowsLog2;
    e.frameRate = i32(180);
    e.frameMode = uint32_t(i32(184));
    const float squared = f32(188);
    e.signedSquare = std::fabs(squared) * squared;
    e.depthBias = f32(192);
    e.alphaScale = 1.0f;
    e.blockWords[0] = uint32_t(i32(196));
    e.blockWords[1] = uint32_t(i32(200));
    if (e.flags & kEmitterDrawnByAttachment) {
        e.attachment = new SceneEmitterAttachment;
        e.attachment->vectors = e.vectors;
    }
    return slot + 1;
}

int ReleaseSceneEmitter(int32_t id) {
    SceneEmitter* e = GetSceneEmitter(id);
    if (!e) return 0;
    FreeEmitter(*e);
    return 1;
}

int SetSceneEmitterNext(int32_t id, int32_t next) {
    SceneEmitter* e = GetSceneEmitter(id);
    if (!e) return 0;
    e->next = next;
    return 1;
}

int SetSceneEmitterGroup(int32_t id, uint32_t value) {
    SceneEmitter* e = GetSceneEmitter(id);
    if (!e) return 0;
    e->group = value;
    return 1;
}

int SetSceneEmitterTransform(const Vec4& position, const Vec4 axes[3], int32_t first, uint32_t instance,
                             uint32_t chunkValue) {
    int placed = 0;
    // The chain ends at a free id, at an emitter that names itself, or after every emitter was visited once.
    for (int32_t id = first, steps = 0; steps < kMaxSceneEmitters; ++steps) {
        SceneEmitter* e = GetSceneEmitter(id);
        if (!e) break;
        e->position = position;
        for (int i = 0; i < 3; ++i) e->axes[i] = axes[i];
        e->instance = instance;
        e->chunkValue = chunkValue;
        e->flags |= kEmitterPlaced;
        ++placed;
        if (e->next == id) break;
        id = e->next;
    }
    return placed ? 1 : 0;
}

void ParticleRandomSeed(uint32_t value) { g_particleRandom = Ror5(Lcg(Ror5(Lcg(value)))); }
uint32_t ParticleRandomNext() {
    g_particleRandom = Ror5(g_particleRandom * 7351u + 10437777u);
    return g_particleRandom;
}
float ParticleRandomScaled(float scale) { return float(ParticleRandomNext() & 0xFFFFFFu) * scale * (1.0f / 16777216.0f); }
uint32_t ParticleRandomBelow(uint32_t n) { return uint32_t((uint64_t(n) * (ParticleRandomNext() & 0xFFFFu)) >> 16); }

int BuildSceneEmitterBatches(int32_t id, std::vector<EmitterBatch>& out) {
    out.clear();
    const SceneEmitterSettings& settings = g_SceneEmitterSettings;
    const SceneEmitter* e = GetSceneEmitter(id);
    if (!settings.enabled || !e || e->particleCount < 1 || (e->flags & kEmitterHidden) ||
        (e->attachment && (e->flags & kEmitterDrawnByAttachment)) || !e->particles)
        return 0;
    const int32_t count = std::min(e->particleCount, e->capacity);
    const Matrix4& camera = CurrentView.inverseView;
    const Vec3 right = Row(camera, 0), up = Row(camera, 1), forward = Row(camera, 2), eye = Row(camera, 3);
    const float sizeBase = e->pairs[0][0], sizeRange = e->pairs[0][1];
    const int32_t scale[4] = {Round(settings.tint[0] * 256.0f), Round(settings.tint[1] * 256.0f),
                              Round(settings.tint[2] * 256.0f), Round(e->alphaScale * 256.0f)};
    const int32_t columns = 1 << e->columnsLog2, rows = 1 << e->rowsLog2;
    const int32_t lastFrame = columns * rows - 1;

    auto visible = [&](const SceneParticle& p, float radius, float* depth) {
        if (p.age >= kDeadParticleAge) return false;
        const Vec3 at = MakeVec3(p.x, p.y, p.z);
        *depth = Vec3Dot(Vec3Sub(at, eye), forward);
        if (!(*depth > 0.0f)) return false;
        return !settings.frustumCheck || IsSphereInViewFrustum(at, radius);
    };
    auto particleSize = [&](int32_t i, uint32_t age, float* t, uint32_t* r1) {
        ParticleRandomSeed(e->seed + uint32_t(i));
        *r1 = ParticleRandomNext() & 0xFFFFu;
        const uint32_t r2 = ParticleRandomNext() & 0xFFFFFFu;
        int64_t life = ((int64_t(*r1) * e->lifeRange) >> 16) + e->lifeMin;
        if (life < 1) life = 1;
        *t = float(age) / float(life);
        return (float(r2) * sizeRange * (1.0f / 16777216.0f) + sizeBase) *
               (*t * e->sizeOverLife[1] + e->sizeOverLife[0]);
    };

    std::vector<int32_t> order;
    if (e->blend == kEmitterBlendAlpha) {
        const float radius = sizeBase + (sizeRange > 0.0f ? sizeRange : 0.0f);
        std::vector<float> depths;
        for (int32_t i = 0; i < count && int32_t(order.size()) < kMaxKeyedParticles; ++i) {
            float depth = 0.0f;
            if (!visible(e->particles[i], radius, &depth)) continue;
            order.push_back(i);
            depths.push_back(depth);
        }
        if (order.empty()) return 0;
        const auto [lo, hi] = std::minmax_element(depths.begin(), depths.end());
        const float smallest = *lo, spread = *hi - *lo;
        std::vector<uint32_t> keys(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            const double scaled = spread > 0.0f ? double(depths[k] - smallest) * 4e9 / double(spread) : 0.0;
            keys[k] = (uint32_t(std::llround(scaled)) & ~0x7FFu) | (uint32_t(order[k]) & 0x7FFu);
        }
        std::sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) { return a > b; });
        for (size_t k = 0; k < keys.size(); ++k) order[k] = int32_t(keys[k] & 0x7FFu);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            float t = 0.0f, depth = 0.0f;
            uint32_t r1 = 0;
            const SceneParticle& p = e->particles[i];
            if (p.age >= kDeadParticleAge) continue;
            if (visible(p, particleSize(i, p.age, &t, &r1), &depth)) order.push_back(i);
        }
    }

    for (size_t k = 0; k < order.size(); ++k) {
        if (k % (kEmitterBatchVertices / 4) == 0) out.emplace_back();
        EmitterBatch& batch = out.back();
        const int32_t i = order[k];
        const SceneParticle& p = e->particles[i];
        float t = 0.0f;
        uint32_t r1 = 0;
        const float size = particleSize(i, p.age, &t, &r1);
        const int32_t t256 = Round(t * 256.0f);
        uint32_t channel[4];
        for (int c = 0; c < 4; ++c) {
            const int64_t v = (int64_t(e->birthColour[c] + ((int64_t(e->colourRange[c]) * t256) >> 8)) * scale[c]) >> 8;
            channel[c] = uint32_t(std::clamp<int64_t>(v, 0, 255));
        }
        const uint32_t argb = channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
        const int64_t start = (e->frameMode & 0x10000u) ? 0 : i;
        int64_t frame = ((int64_t(p.age) * e->frameRate) >> 8) + start;
        if (frame < 0) frame = 0;
        switch (e->frameMode & 0xFFFFu) {
        case 1:
            if (lastFrame > 0) {
                const int64_t f = frame % (2 * int64_t(lastFrame));
                frame = f > lastFrame ? 2 * int64_t(lastFrame) - f : f;
            } else {
                frame = 0;
            }
            break;
        case 2:
            frame = std::min<int64_t>(frame, lastFrame);
            break;
        default:
            frame &= lastFrame;
            break;
        }
        const float du = 1.0f / float(columns), dv = 1.0f / float(rows);
        const float fu = float(frame & (columns - 1)) * du, fv = float(frame >> e->columnsLog2) * dv;
        Vec3 r = Vec3Scale(right, size), u = Vec3Scale(up, size);
        if (e->flags & kEmitterVelocityAligned) {
            const Vec3 velocity = MakeVec3(p.vx, p.vy, p.vz);
            r = Vec3Scale(Vec3Normalise(velocity), size);
            u = Vec3Scale(Vec3Normalise(Vec3Cross(velocity, eye)), 0.1f * size);
        }
        const Vec3 at = MakeVec3(p.x, p.y, p.z);
        const uint16_t v0 = uint16_t(batch.vertices.size());
        auto vertex = [&](const Vec3& q, float tu, float tv) {
            batch.vertices.push_back(EmitterVertex{q.x, q.y, q.z, argb, tu, tv});
        };
        vertex(Vec3Sub(Vec3Sub(at, r), u), fu, fv + dv);
        vertex(Vec3Add(Vec3Sub(at, r), u), fu, fv);
        vertex(Vec3Sub(Vec3Add(at, r), u), fu + du, fv + dv);
        vertex(Vec3Add(Vec3Add(at, r), u), fu + du, fv);
        for (uint16_t index : {v0, v0, uint16_t(v0 + 1), uint16_t(v0 + 2), uint16_t(v0 + 3), uint16_t(v0 + 3)})
            batch.indices.push_back(index);
        batch.particles.push_back(i);
    }
    return int(out.size());
}

namespace {

void SetEmitterBlendStates(GfxDevice* device, const SceneEmitter& e) {
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsFillMode, 3);  // solid
    uint32_t src = kGfxBlendSrcAlpha, dst = kGfxBlendOne, op = kGfxBlendOpAdd;
    switch (e.blend) {
    case kEmitterBlendAdd:
        src = kGfxBlendOne;
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        break;
    case kEmitterBlendRevSubtract: op = 3; break;  // reverse subtract
    case kEmitterBlendMin: op = 4; break;
    case kEmitterBlendMax: op = 5; break;
    default: dst = kGfxBlendInvSrcAlpha; break;
    }
    SetRenderStateCached(kGfxRsSrcBlend, src);
    SetRenderStateCached(kGfxRsDestBlend, dst);
    SetRenderStateCached(kGfxRsBlendOp, op);
    if (g_SceneEmitterSettings.bindShader) g_SceneEmitterSettings.bindShader();
    else device->SetFVF(kEmitterFvf);
    KLTextureManager::BindMain(0, int32_t(e.texture));
    device->SetSamplerState(0, kGfxSampMipFilter, kGfxFilterNoneTex);
    device->SetSamplerState(0, kGfxSampAddressU, kGfxAddressClamp);
    device->SetSamplerState(0, kGfxSampAddressV, kGfxAddressClamp);
    // Sorted alpha particles leave depth writes as the draw list set them; the other kinds never write depth.
    if (e.blend != kEmitterBlendAlpha) SetRenderStateCached(kGfxRsZWriteEnable, 0);
}

}  // namespace

void DrawSceneEmitter(int32_t id) {
    std::vector<EmitterBatch> batches;
    SceneEmitter* e = GetSceneEmitter(id);
    if (!e) return;
    // The emitter's depth bias pulls its quads towards the camera for this draw.
    Matrix4& projection = CurrentView.projection;
    const float m22 = projection.m[2][2], m32 = projection.m[3][2];
    const float k = e->depthBias;
    projection.m[2][2] = (1.0f - k) * m22 + k;
    projection.m[3][2] = (1.0f - k) * m32;
    if (BuildSceneEmitterBatches(id, batches) > 0) {
        GfxDevice* device = MainDevice.device;
        for (size_t b = 0; b < batches.size(); ++b) {
            const EmitterBatch& batch = batches[b];
            VLVertexBuffer* vb = g_ringVertices[g_ringIndex];
            VLIndexBuffer* ib = g_ringIndices[g_ringIndex];
            void* vData = nullptr;
            void* iData = nullptr;
            if (device && vb && ib && vb->Lock(&vData, kGfxLockDiscard) >= 0 && vData) {
                std::memcpy(vData, batch.vertices.data(), batch.vertices.size() * sizeof(EmitterVertex));
                vb->Unlock();
                if (ib->Lock(&iData, 0, kGfxLockDiscard) >= 0 && iData) {
                    std::memcpy(iData, batch.indices.data(), batch.indices.size() * sizeof(uint16_t));
                    ib->Unlock();
                    if (b == 0) SetEmitterBlendStates(device, *e);
                    if (vb->GetDeviceBuffer() && ib->GetDeviceBuffer()) {
                        device->SetStreamSource(0, vb->GetDeviceBuffer(), 0, kEmitterVertexBytes);
                        device->SetIndices(ib->GetDeviceBuffer());
                        device->DrawIndexedPrimitive(kGfxPtTriangleStrip, 0, 0, uint32_t(batch.vertices.size()), 0,
                                                     uint32_t(batch.indices.size() - 2));
                    }
                }
            }
            ++g_drawCount;
            g_ringIndex = (g_ringIndex + 1) % kEmitterRingSize;
        }
        SetRenderStateCached(kGfxRsLighting, 1);
        SetRenderStateCached(kGfxRsZWriteEnable, 1);
        SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
        SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
        SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    }
    projection.m[2][2] = m22;
    projection.m[3][2] = m32;
}

int32_t GetSceneEmitterRingIndex() { return g_ringIndex; }
int32_t GetSceneEmitterDrawCount() { return g_drawCount; }

void CreateSceneEmitterBuffers() {
    for (int32_t i = 0; i < kEmitterRingSize; ++i) {
        if (!g_ringVertices[i])
            VLCreateVertexBuffer(kEmitterBatchVertices * kEmitterVertexBytes, kGfxUsageDynamic | 8u, kEmitterFvf,
                                 kGfxPoolDefault, &g_ringVertices[i]);
        if (!g_ringIndices[i])
            VLCreateIndexBuffer(kEmitterBatchIndices * 2, kGfxUsageDynamic | 8u, kGfxFmtIndex16, kGfxPoolDefault,
                                &g_ringIndices[i]);
    }
}

void ReleaseSceneEmitterBuffers() {
    for (int32_t i = 0; i < kEmitterRingSize; ++i) {
        if (g_ringVertices[i]) g_ringVertices[i]->Release();
        if (g_ringIndices[i]) g_ringIndices[i]->Release();
        g_ringVertices[i] = nullptr;
        g_ringIndices[i] = nullptr;
    }
}

void ReleaseSceneDynamicGeometry() {
    if (!g_SceneEmitterSettings.releaseDynamicGeometry) return;
    for (int32_t i = 0; i < g_SceneEmitterSettings.dynamicGeometryPairs; ++i)
        g_SceneEmitterSettings.releaseDynamicGeometry(i);
}

int32_t AllocScenePointListId() {
    if (g_pointListHighWater < kMaxScenePointLists) return g_pointListHighWater + 1;
    for (int32_t id = 1; id <= kMaxScenePointLists; ++id)
        if (!g_pointLists[id].used) return id;
    return 0;
}

int32_t RegisterScenePointList(const uint8_t* record, size_t size, const SceneLoadPlacement& placement) {
    if (!record || size < 8) return 0;
    ByteReader in(record, size);
    int32_t count = 0;
    uint32_t offset = 0;
    in.I32(count);
    in.U32(offset);
    if (count < 0 || offset > size || uint64_t(count) * 16u > uint64_t(size - offset)) {
        ConsolePrint("Scene point list: %d points at %u do not fit its %zu bytes - refused\n", count, offset, size);
        return 0;
    }
    const int32_t id = AllocScenePointListId();
    if (id == 0) return 0;
    PointListSlot& slot = g_pointLists[id];
    slot.used = 1;
    slot.points.resize(size_t(count));
    in.Seek(offset);
    for (Vec4& p : slot.points) {
        float x = 0, y = 0, z = 0, w = 0;
        in.F32(x);
        in.F32(y);
        in.F32(z);
        in.F32(w);
        p = Vec4{placement.offset.x + x * placement.scale, placement.offset.y + y * placement.scale,
                 placement.offset.z + z * placement.scale, 0.0f};
    }
    if (id > g_pointListHighWater) g_pointListHighWater = id;
    return id;
}

const std::vector<Vec4>* GetScenePointList(int32_t id) {
    return id >= 1 && id <= kMaxScenePointLists && g_pointLists[id].used ? &g_pointLists[id].points : nullptr;
}

void ClearScenePointLists() {
    for (PointListSlot& s : g_pointLists) s = PointListSlot{};
    g_pointListHighWater = 0;
}
