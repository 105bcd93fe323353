// The decal layer on editor messages against the demo act's physics world: the first 192 bytes are the editor
// input block the layer reads (each input runs the input update twice, the second call with every button
// still held), the rest are rays of six floats each (start, direction; NaN and infinities included) picked
// through the world. A pick that answers 1 names a known kind at a finite point; one that answers 0 for a
// refused ray leaves every output at -1.
#include <cmath>
#include <cstring>
#include <memory>

#include "physics/decal_layer.h"
#include "physics/physics_world.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/physics/decal_demo_world.h"

namespace {

constexpr size_t kBlockBytes = sizeof(EditorInputBlock);
constexpr int kMaxRays = 16;

void StartWorld() {
    static ZWMap* map = [] {
        auto* m = new ZWMap;
        if (!LoadDecalDemoAct(*m)) std::abort();
        StartPhysicsWorld(m);
        if (BuildDecalDemoPhysics(*m) < 0) std::abort();
        return m;
    }();
    (void)map;
}
std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<uint8_t> out;
    for (float f : values) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartWorld();
    std::memset(&g_EditorInputBlock, 0, sizeof g_EditorInputBlock);
    std::memcpy(&g_EditorInputBlock, data, size < kBlockBytes ? size : kBlockBytes);
    QenDecalLayer& layer = GameDecalLayer();
    layer.UpdateInput(0);
    layer.UpdateInput(0);
    for (int b = 0; b < 3; ++b)
        if (g_QenDecalInput.pressed[b]) __builtin_trap();  // a held button fires once
    if (!std::isfinite(g_QenDecalInput.axis[0]) || std::fabs(g_QenDecalInput.axis[0]) > 1.0f) __builtin_trap();
    if (!std::isfinite(g_QenDecalInput.axis[1]) || std::fabs(g_QenDecalInput.axis[1]) > 1.0f) __builtin_trap();
    if (size <= kBlockBytes) return 0;
    data += kBlockBytes, size -= kBlockBytes;
    for (int r = 0; r < kMaxRays && size >= 24; ++r, data += 24, size -= 24) {
        float f[6];
        std::memcpy(f, data, sizeof f);
        ZWDecalSurface s;
        const int found = layer.PickSurface(f[0], f[1], f[2], f[3], f[4], f[5], s);
        if (found) {
            if (s.kind < 0 || s.kind > kDecalSurfaceNone || !Vec3IsFinite(s.point) || !Vec3IsFinite(s.normal)) __builtin_trap();
            continue;
        }
        bool refused = false;
        for (float v : f) refused |= !std::isfinite(v);
        refused |= f[3] == 0.0f && f[4] == 0.0f && f[5] == 0.0f;
        if (refused && (s.model != -1 || s.uid != -1 || s.kind != -1 || s.region != -1 || s.point.x != -1.0f))
            __builtin_trap();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    std::vector<uint8_t> block(kBlockBytes, 0);
    block[0] = 255, block[24 + 1] = 200, block[2 * 24 + 7] = 255, block[21] = 128, block[23] = 64;
    std::vector<uint8_t> rays = Floats({100, 100, -250, 0, 0, 1,     // the crate
                                        300, 100, -100, 0, 0, 1,     // room 1's floor
                                        200, 300, -100, -1, 0, 0,    // the wall at x 0
                                        200, 300, -100, 1, 0, 0,     // the door
                                        5000, 5000, -100, 1, 0, 0,   // empty space
                                        300, 100, -100, NAN, 0, 1,   // refused
                                        300, 100, -100, 0, 0, INFINITY,
                                        300, 100, -100, 0, 0, 0});
    std::vector<uint8_t> all = block;
    all.insert(all.end(), rays.begin(), rays.end());
    seeds.Add("pointer_rays.bin", all);
    seeds.Add("input_only.bin", block);
}
