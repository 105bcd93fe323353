// Scene records handed to the renderer's services. The first byte selects the reader: 0 occluder record (then an
// occlusion test), 1 emitter parameter block (then the particles are drawn into batches), 2 scene point list.
#include "app/core/byte_io.h"
#include "render/services/occluders.h"
#include "render/services/scene_emitters.h"
#include "render/view.h"
#include "tests/fuzz/fuzz_support.h"

#include <vector>

namespace {

std::vector<uint8_t> OccluderSeed(uint32_t flags, const std::vector<float>& xyz) {
    ByteWriter w;
    w.I32(int32_t(xyz.size() / 3));
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
        w.F32(xyz[i]);
        w.F32(xyz[i + 1]);
        w.F32(xyz[i + 2]);
        w.U32(0);
    }
    std::vector<uint8_t> b = w.Bytes();
    b.resize(kSceneOccluderRecordSize, 0);
    b[kSceneOccluderFlagsOffset] = uint8_t(flags);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    SetViewCamera(MakeVec3(0, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1));
    switch (data[0] % 3) {
    case 0: {
        InitOccluderTable(4);
        CreateOccluder(body, n, SceneLoadPlacement{});
        CreateOccluder(body, n, SceneLoadPlacement{});
        IsModelInstanceOccluded(1);
        break;
    }
    case 1: {
        InitSceneEmitterTable(1);
        const int32_t id = CreateSceneEmitter(body, n);
        if (SceneEmitter* e = GetSceneEmitter(id)) {
            for (int32_t i = 0; i < e->capacity; ++i) e->particles[i] = SceneParticle{0, 5.0f + float(i), 0, uint32_t(i) * 7, 1, 0, 0, 0};
            e->particleCount = e->capacity;
            std::vector<EmitterBatch> batches;
            BuildSceneEmitterBatches(id, batches);
        }
        InitSceneEmitterTable(0);
        break;
    }
    default:
        ClearScenePointLists();
        RegisterScenePointList(body, n, SceneLoadPlacement{});
        break;
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("box", {0}, OccluderSeed(2, {0, 10, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    seeds.Add("quad", {0}, OccluderSeed(4, {-1, 5, -1, 1, 5, -1, 1, 5, 1, -1, 5, 1}));
    std::vector<uint8_t> block(kSceneEmitterBlockSize, 0);
    block[0] = 80;   // capacity
    block[16] = 50;  // life
    block[20] = 90;
    block[172] = 2;
    block[176] = 1;
    block[181] = 1;  // frame rate 256
    block[184] = 1;  // ping-pong
    seeds.Add("emitter", {1}, block);
    block[8] = 1;    // additive
    block[12] = 0x10;
    seeds.Add("emitter_additive", {1}, block);
    ByteWriter w;
    w.I32(2);
    w.U32(8);
    for (int i = 0; i < 8; ++i) w.F32(float(i));
    seeds.Add("points", {2}, w.Bytes());
}
