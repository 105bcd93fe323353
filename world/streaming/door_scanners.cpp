#include "world/streaming/door_scanners.h"

#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/engine_heap.h"
#include "game/checkpoint.h"
#include "render/volumetric_light.h"
#include "world/map.h"
#include "world/streaming/streaming_model_services.h"

ScannerBeamPool g_ScannerBeams = {};
int (*g_RegionClearOfActors)(int region) = nullptr;
uint32_t g_ScannerBlock[5] = {0, 0, 0, 0, uint32_t(-1)};
uint32_t g_ScannerBlockExtra[2] = {0, uint32_t(-1)};

namespace {

VolumetricLightHandle g_beamHandle;
Vec4 V4(const Vec3& v, float w = 0.0f) { return {v.x, v.y, v.z, w}; }

bool RegionClear(int region) { return g_RegionClearOfActors ? g_RegionClearOfActors(region) != 0 : true; }

void FreeBeamAt(int k) {
    ScannerBeam& b = g_ScannerBeams.beams[g_ScannerBeams.inUse[k]];
    FreeVolumetricLight(b.lightA);
    FreeVolumetricLight(b.lightB);
    b.lightA = b.lightB = {0, -1};
    ++g_ScannerBeams.generations[g_ScannerBeams.inUse[k]];
    for (int j = k + 1; j < g_ScannerBeams.inUseCount; ++j) g_ScannerBeams.inUse[j - 1] = g_ScannerBeams.inUse[j];
    --g_ScannerBeams.inUseCount;
}

int FreeEntry() {
    for (int i = 0; i < kScannerBeamPool; ++i) {
        bool used = false;
        for (int k = 0; k < g_ScannerBeams.inUseCount; ++k) used |= g_ScannerBeams.inUse[k] == i;
        if (!used) return i;
    }
    return -1;
}

bool EdgeHasBeam(int edge) {
    for (int k = 0; k < g_ScannerBeams.inUseCount; ++k)
        if (g_ScannerBeams.beams[g_ScannerBeams.inUse[k]].edge == edge) return true;
    return false;
}

// The unit's beam origin in front of it and its outward direction; false when it is not a usable unit.
bool UnitPlacement(const ZWContent& unit, Vec3& origin, Vec3& direction) {
    const StreamingModelServicesTable& s = g_StreamingModelServices;
    if (!unit.modelInstance || !s.getFlags || !s.getWorldCentre || !s.getAxes) return false;
    if ((s.getFlags(int32_t(unit.modelInstance)) & kScannerUnitFlagMask) != kScannerUnitFlags) return false;
    Vec4 centre, forward, up;
    if (!s.getWorldCentre(int32_t(unit.modelInstance), centre) ||
        !s.getAxes(int32_t(unit.modelInstance), forward, up))
        return false;
    Vec3 f = Vec3FromVec4(forward), u = Vec3FromVec4(up);
    Vec3 a = Vec3Normalise(Vec3Add(f, u)), b = Vec3Normalise(Vec3Sub(u, f));
    origin = Vec3Sub(Vec3Add(Vec3FromVec4(centre), Vec3Scale(a, 10.0f)), Vec3Scale(b, 11.0f));
    origin.z -= 3.0f;
    direction = Vec3Scale(b, -1.0f);
    return true;
}

void StartBeams(ZWMap& map, int playerRegion, const Vec3& player) {
    ZWRegion* region = map.GetRegion(playerRegion);
    if (!region) return;
    for (int d = 0; d < region->doorEdges.Count(); ++d) {
        const int32_t* ref = region->edgeRefs.At(*region->doorEdges.At(d));
        if (!ref) continue;
        int ei = int(uint32_t(*ref) & 0x3FFFFFFFu);
        const ZWEdge* e = map.GetEdge(ei);
        ZWDoor* door = e ? map.GetEdgeDesc(e) : nullptr;
        if (!door) continue;
        int32_t request = DoorScanRequest(*door);
        if (request == 0) continue;
        DoorScanRequest(*door) = 0;
        if (door->region == -1) continue;
        const ZWContent* unit = nullptr;
        for (int32_t u : door->attachedContent) {
            const ZWContent* c = map.GetContent(u);
            if (c && c->region == playerRegion) {
                unit = c;
                break;
            }
        }
        Vec3 origin, direction;
        if (!unit || !UnitPlacement(*unit, origin, direction)) continue;
        if (Vec3Length(Vec3Sub(origin, player)) > kScannerRange || door->opening[0] > 0.1f || door->state == 2) continue;
        bool farSide = e->neighbourRect != -1;
        int beyond = -1;
        if (farSide) {
            int a = map.GetRectRegion(e->rectIndex), b = map.GetRectRegion(e->neighbourRect);
            beyond = a != playerRegion ? a : b != playerRegion ? b : -1;
        }
        if (farSide && RegionClear(beyond)) continue;
        if (EdgeHasBeam(ei)) continue;
        int entry = FreeEntry();
        if (entry < 0) continue;
        ScannerBeam& beam = g_ScannerBeams.beams[entry];
        AllocateVolumetricLight(&beam.lightA);
        AllocateVolumetricLight(&beam.lightB);
        if (beam.lightA.index < 0 || beam.lightB.index < 0) {
            FreeVolumetricLight(beam.lightA);
            FreeVolumetricLight(beam.lightB);
            continue;
        }
        beam.edge = ei;
        beam.mode = request;
        beam.region = playerRegion;
        beam.regionBeyond = beyond;
        beam.state = 0;
        beam.sweepDown = 1;
        beam.colour = kScannerRed;
        beam.origin = V4(origin, 1.0f);
        beam.direction = V4(direction);
        beam.paramsA = {};
        beam.paramsB = {};
        beam.paramsA.target = beam.origin;
        // The records may hold an earlier owner's shaft.
        for (const VolumetricLightHandle& h : {beam.lightA, beam.lightB})
            if (VolumetricLight* l = GetVolumetricLight(h.generation, h.index)) *l = {};
        g_ScannerBeams.inUse[g_ScannerBeams.inUseCount++] = entry;
    }
}

}  // namespace

int32_t& DoorScanRequest(ZWEdgeDesc& door) { return reinterpret_cast<int32_t&>(door.words7a[0]); }

VolumetricBeamParams* GetVolumetricBeamParams(const VolumetricLightHandle& h) {
    if (h.index < 0 || h.index >= kVolumetricLightCount) return nullptr;
    if (VolumetricLights.records[h.index].generation != h.generation) return nullptr;
    auto same = [&](const VolumetricLightHandle& x) { return x.index == h.index && x.generation == h.generation; };
    for (int k = 0; k < g_ScannerBeams.inUseCount; ++k) {
        ScannerBeam& b = g_ScannerBeams.beams[g_ScannerBeams.inUse[k]];
        if (same(b.lightA)) return &b.paramsA;
        if (same(b.lightB)) return &b.paramsB;
    }
    return nullptr;
}

void UpdateDoorScanners(ZWMap& map, int playerRegion, const Vec3& player, const Vec3& eye, const Vec3& glow) {
    if (playerRegion == -1) return;
    for (int k = 0; k < g_ScannerBeams.inUseCount; ++k) {
        ScannerBeam& b = g_ScannerBeams.beams[g_ScannerBeams.inUse[k]];
        bool far = Vec3Length(Vec3Sub(Vec3FromVec4(b.origin), player)) > kScannerRange;
        if (b.region != playerRegion || (far && b.state != 2)) b.colour = kScannerRed, b.state = 2;
    }
    StartBeams(map, playerRegion, player);
    for (int k = 0; k < g_ScannerBeams.inUseCount;) {
        ScannerBeam& b = g_ScannerBeams.beams[g_ScannerBeams.inUse[k]];
        VolumetricBeamParams* a = GetVolumetricBeamParams(b.lightA);
        VolumetricBeamParams* g = GetVolumetricBeamParams(b.lightB);
        if (!a || !g) {
            FreeBeamAt(k);
            continue;
        }
        a->position = b.origin;
        a->colour = b.colour;
        g->position = b.origin;
        g->target = V4(Vec3Add(Vec3FromVec4(b.origin), Vec3Scale(glow, 30.0f)), 1.0f);
        g->length = g->radius = 30.0f;
        Vec3 toTarget = Vec3Normalise(Vec3Sub(Vec3FromVec4(a->target), Vec3FromVec4(b.origin)));
        Vec3 toEye = Vec3Normalise(Vec3Sub(eye, Vec3FromVec4(b.origin)));
        float f = (Vec3Dot(toTarget, toEye) + 1.0f) * 0.5f;
        float kk = f * f * f * f * 0.5f * (a->width * 0.02f) + 0.5f;
        auto channel = [&](int shift) { return uint32_t(float((b.colour >> shift) & 0xFFu) * kk) & 0xFFu; };
        g->colour = 0xFF000000u | channel(16) << 16 | channel(8) << 8 | channel(0);
        if (b.state == 0) {
            float dx = player.x - a->target.x, dy = player.y - a->target.y, d = std::sqrt(dx * dx + dy * dy);
            if (d <= 4.0f) a->target.x = player.x, a->target.y = player.y;
            else a->target.x += dx / d * 4.0f, a->target.y += dy / d * 4.0f;
            a->width += 2.5f;
            if (a->width >= 50.0f) a->width = 50.0f, b.state = 1, b.colour = kScannerScanning;
        } else if (b.state == 1) {
            a->target.x = player.x, a->target.y = player.y;
            if (b.mode == 1 && RegionClear(b.regionBeyond)) {
                b.colour = kScannerScanning;
                b.state = 2;
            } else if (!b.sweepDown) {
                a->target.z += 5.0f;
                if (a->target.z >= player.z + 10.0f) a->target.z = player.z + 10.0f, b.sweepDown = 1;
            } else {
                a->target.z -= 5.0f;
                if (a->target.z <= player.z - 70.0f) {
                    a->target.z = player.z - 70.0f;
                    b.sweepDown = 0;
                    if (b.mode == 2) b.colour = kScannerRed, b.state = 2;
                }
            }
        } else {
            a->width -= 2.5f;
            if (a->width <= 1.0f) {
                FreeBeamAt(k);
                continue;
            }
        }
        // The shafts drawn at "Render_GodRays": the sweep from the unit towards its target, the glow at the unit.
        for (const VolumetricBeamParams* p : {a, g}) {
            const VolumetricLightHandle& h = p == a ? b.lightA : b.lightB;
            const float dx = p->target.x - p->position.x, dy = p->target.y - p->position.y, dz = p->target.z - p->position.z;
            const float span = std::sqrt(dx * dx + dy * dy + dz * dz);
            SetupVolumetricLight(h, p->position, p->target, p->width, p->length > 0.0f ? p->length : span, p->colour);
        }
        ++k;
    }
}

bool FindFirstActiveContentEntry(int32_t* index) {
    for (int k = 0; k < g_ScannerBeams.inUseCount; ++k)
        if (g_ScannerBeams.beams[g_ScannerBeams.inUse[k]].mode == 1) {
            if (index) *index = g_ScannerBeams.inUse[k];
            return true;
        }
    return false;
}

void SetScannerBeamHandle(uint32_t generation, int32_t index) { g_beamHandle = {generation, index}; }

void ClearScannerBeams() {
    while (g_ScannerBeams.inUseCount > 0) FreeBeamAt(g_ScannerBeams.inUseCount - 1);
}

void InitScannerBlock() {
    const uint32_t words[5] = {0, 0, 0, 0, uint32_t(-1)};
    std::memcpy(g_ScannerBlock, words, sizeof words);
    g_ScannerBlockExtra[0] = 0;
    g_ScannerBlockExtra[1] = uint32_t(-1);
}

int SaveScannerBlock(void** block, uint32_t* size) {
    if (!block || !size) return 0;
    void* p = EngineHeapAlloc(sizeof g_ScannerBlock);
    if (!p) return 0;
    std::memcpy(p, g_ScannerBlock, sizeof g_ScannerBlock);
    *block = p;
    *size = sizeof g_ScannerBlock;
    return 1;
}

int LoadScannerBlock(const void* block, uint32_t size) {
    if (!block || size != sizeof g_ScannerBlock) return 0;
    std::memcpy(g_ScannerBlock, block, sizeof g_ScannerBlock);
    return 1;
}

namespace {

// The checkpoint section: the five words, little-endian.
int WriteScannerSection(ByteWriter& out, void*) {
    void* block = nullptr;
    uint32_t size = 0;
    if (!SaveScannerBlock(&block, &size)) return 0;
    uint32_t words[5];
    std::memcpy(words, block, sizeof words);
    EngineHeapFree(block);
    for (uint32_t w : words) out.U32(w);
    return 1;
}
int CheckScannerSection(const uint8_t*, uint32_t size, void*) { return size == sizeof g_ScannerBlock ? 1 : 0; }
void ApplyScannerSection(const uint8_t* data, uint32_t size, void*) {
    uint32_t words[5];
    for (int i = 0; i < 5; ++i) words[i] = LoadLE32(data + 4 * i);
    LoadScannerBlock(words, size);
}

}  // namespace

int RegisterScannerCheckpointSection() {
    return RegisterCheckpointSection(kSectionScanners,
                                     {WriteScannerSection, CheckScannerSection, ApplyScannerSection, nullptr});
}
