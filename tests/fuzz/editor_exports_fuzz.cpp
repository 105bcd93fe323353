// The editor exports an editor host calls with its own arguments: record indexes, uids and tables, areas and
// regions, ends, capacities, points, window sizes and camera angles, all under the map access lock on the demo act.
// Whatever the arguments, an export answers within its arrays (its out buffers are the sizes the host promises).
// Input: byte 0 picks the export (modulo 33; 32 reads the camera); the rest are its arguments, read as 32-bit words (whole numbers or floats) in
// order, zero when the input runs out.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editorlink/editor_exports.h"
#include "editorlink/exports/camera_exports.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/exports/item_exports.h"
#include "editorlink/exports/map_access.h"
#include "editorlink/exports/map_query_exports.h"
#include "tests/editorlink/demo_act_map.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

QenMap& Act() {
    static QenMap* map = [] {
        QenMap* m = LoadDemoActMap().release();
        if (!m) std::abort();
        return m;
    }();
    return *map;
}

struct Args {
    const uint8_t* data;
    size_t size, at = 0;
    uint32_t Word() {
        uint8_t b[4] = {};
        for (uint8_t& x : b) x = at < size ? data[at++] : 0;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int Int() { return int(Word()); }
    float Float() {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    void Vector(float* v) {
        for (int k = 0; k < 4; ++k) v[k] = Float();
    }
};

constexpr int kCapacity = 64;

void Call(uint8_t which, Args& a) {
    float v[4] = {}, w[4] = {}, x[4] = {};
    uint32_t codes[kCapacity];
    float distances[kCapacity];
    int moved = 0;
    switch (which % 33) {
    case 0: ZWMapGetIndexFromUid(a.Word(), a.Int()); break;
    case 1: ZWMapGetLightUid(a.Int()); ZWMapGetLightPos(a.Int(), v); break;
    case 2: { const int i = a.Int(); ZWMapSetLightIntensity(i, a.Float()); ZWMapGetLightIntensity(i); break; }
    case 3: { const int i = a.Int(); ZWMapSetLightRGB(i, a.Word()); ZWMapGetLightRGB(i); ZWMapGetLightSize(i); break; }
    case 4: ZWMapGetContentUid(a.Int()); ZWMapGetContentPosition(a.Int(), v); ZWMapGetContentOrientation(a.Int(), v, w); break;
    case 5: { const int i = a.Int(); ZWMapGetConnectedContentUid(i); ZWMapGetConnectedContentOrientation(i, v, w);
              ZWMapGetConnectedContentPosition(i, v, a.Int()); break; }
    case 6: ZWMapGetEdgeCountForArea(a.Int()); ZWMapGetEdgeUid(a.Int()); ZWMapGetEdgeParent(a.Int()); break;
    case 7: ZWMapGetEdgeAsset(a.Int()); ZWMapGetEdgeVectors(a.Int(), v, w); break;
    case 8: { const int area = a.Int(); ZWMapGetEdgeVectorsForArea(area, a.Int(), v, w); break; }
    case 9: { const int i = a.Int(); ZWMapGetRectangleUid(i); ZWMapGetRectangleAsset(i, a.Int());
              ZWMapGetRectangleRegion(i); ZWMapGetRectangleVectors(i, v, w); break; }
    case 10: a.Vector(v); ZWMapRectAtPoint(v); ZWMapRegionAtPoint(v); break;
    case 11: { const int r = a.Int(); ZWMapGetRegionLightCount(r); ZWMapGetRegionLightIndex(r, a.Int());
               ZWMapGetRegionMeshed(r); break; }
    case 12: { const int r = a.Int(); ZWMapGetRegionModels(r, codes, int(a.Word() % (kCapacity + 1))); break; }
    case 13: ZWMapSetHiddenEdgeDisplay(a.Int()); ZWMapSetContentDisplay(a.Int()); ZWMapSetConnectedContentDisplay(a.Int()); break;
    case 14: { const uint32_t uid = a.Word(); const int table = a.Int(); ZWMapGetItemPosition(uid, table, a.Int(), v);
               ZWMapGetItemSize(uid, table); ZWMapGetItemOrientation(uid, table, v, w); break; }
    case 15: { const uint32_t uid = a.Word(); const int table = a.Int(); a.Vector(v); a.Vector(w);
               ZWMapSetItemOrientation(uid, table, 0, v, w); break; }
    case 16: { const uint32_t uid = a.Word(); const int table = a.Int(), end = a.Int(); a.Vector(v); a.Vector(w);
               ZWMapSetItemPosition(uid, table, end, v, w, &moved, a.Int()); break; }
    case 17: { const uint32_t uid = a.Word(); const int table = a.Int(); ZWMapCommitItemChange(uid, table, 0, a.Int());
               ZWMapCommitItemColour(uid, table, 0, a.Int()); break; }
    case 18: { a.Vector(v); a.Vector(w); const float yaw = a.Float(), pitch = a.Float(), distance = a.Float();
               const float fov = a.Float(); ZWSetCamera(v, w, yaw, pitch, distance, fov, a.Float()); break; }
    case 19: { a.Vector(v); a.Vector(w); ZWSetFreeCamera(v, w, a.Float()); break; }
    case 20: { a.Vector(v); const float width = a.Float(); ZWMapTransform(v, width, a.Float()); break; }
    case 21: { a.Vector(v); const float width = a.Float(); ZWMapGetRay(v, width, a.Float(), w, x); break; }
    case 22: { const float px = a.Float(), py = a.Float(), width = a.Float(), height = a.Float(); a.Vector(v);
               a.Vector(w); float d = 0; ZWMapGetScreenRayNearestPointOnInfiniteLine(px, py, width, height, v, w, &d);
               break; }
    case 23: { a.Vector(v); a.Vector(w); const int capacity = int(a.Word() % (kCapacity + 1));
               ZWMapGetRayIntersectionList(MakeVec3(v[0], v[1], v[2]), MakeVec3(w[0], w[1], w[2]), codes, distances,
                                           capacity, a.Word());
               break; }
    case 24: { const float px = a.Float(), py = a.Float(), width = a.Float(), height = a.Float();
               const int capacity = int(a.Word() % (kCapacity + 1)), region = a.Int();
               ZWMapGetScreenRayIntersectionList(px, py, width, height, codes, distances, capacity, region, a.Word());
               break; }
    case 25: { a.Vector(v); a.Vector(w); a.Vector(x); ZWMapMatchOffsetToNewFocus(v, w, x); break; }
    case 26: { const int position = a.Int(); ZWCommitSetMessageChecked(position, a.Int());
               ZWCommitGetMessageChecked(position); break; }
    case 27: { int position = a.Int(); ZWCommitGetMessageDescription(&position); break; }
    case 28: ZWActivateStates(a.Int(), a.Int(), a.Int()); ApplyActivateStates(); break;
    case 29: QenSetEditorMode(a.Int() & 1); ZWMapSetRegionOverride(a.Int()); break;
    case 30: { ZWShakeShip(a.Word()); a.Vector(v); a.Vector(w); const int32_t instance = int32_t(a.Word());
               float distance = a.Float(); const Vec3 p = MakeVec3(v[0], v[1], v[2]), d = MakeVec3(w[0], w[1], w[2]);
               ZWPickModelPart(p, d, instance, a.Int(), p, d, p, d, &distance); break; }
    case 31: { const int r = a.Int(); const uint32_t uid = a.Word(); ZWSetRenderHighlight(r, uid);
               ZWRenderHighlightExtras(r, uid, a.Int()); ZWHighlightExtraLines(); break; }
    default: ZWMapGetCameraPos(v); ZWMapGetCameraFwd(v); ZWMapGetRealCameraDistance(); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    QenMap& map = Act();
    (void)map;
    Args args{data + 1, size - 1};
    ZWMapAccessAcquire();
    Call(data[0], args);
    ZWMapAccessRelease();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    auto words = [](std::initializer_list<uint32_t> list) {
        std::vector<uint8_t> out;
        for (uint32_t w : list)
            for (int k = 0; k < 4; ++k) out.push_back(uint8_t(w >> (8 * k)));
        return out;
    };
    seeds.Add("light_colour", {3}, words({0, 0x00FF8000u}));
    seeds.Add("connected_end", {5}, words({0, 1}));
    seeds.Add("rect_vectors", {9}, words({0, 1}));
    seeds.Add("region_models", {12}, words({0, 64}));
    seeds.Add("item_position", {14}, words({1, 1, 0}));
    seeds.Add("camera_orbit", {18}, words({0x43480000u, 0x43480000u, 0x42C80000u, 0, 0, 0x43160000u, 0, 0, 0x42B40000u,
                                           0, 0x43960000u, 0x42700000u, 0x3FAAAAABu}));
    seeds.Add("screen_list", {24}, words({0x43A00000u, 0x43700000u, 0x44200000u, 0x43F00000u, 16, 0xFFFFu, 0}));
    seeds.Add("commit_flag", {26}, words({5, 0}));
}
