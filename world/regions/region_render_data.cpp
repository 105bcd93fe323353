// Region render data: one region's walls, steps, floors, ceilings, content, connected content,
// segment runs and particle systems, built in six stages of about 1 ms each. Geometry goes to the
// mesher as jobs; content items become copies of their assets' models with lightmaps, texture
// overrides, environment maps and decals.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/thread.h"
#include "app/engine_frame.h"
#include "render/shader/instance_lists.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/regions/edge_models.h"
#include "world/regions/region_kinds.h"
#include "world/regions/region_model_creation.h"

namespace {

constexpr int kKindContentAlt = 2;
constexpr int kMaxJobsForStage = 96, kMaxJobsForBatchContent = 64;
constexpr int kMaxQueuedDecals = 100;
constexpr uint32_t kContentItemKind = 6;
constexpr uint32_t kClonedContentMark = 0xC10E;
constexpr uint32_t kConnectedTag = 0x70000, kRunTag = 0xA0000;
constexpr uint32_t kRunItemKind = 10;  // the region item kind a run's segment models are listed as
// The step panel is lifted upwards (towards -z); the second run lifts by a distance, upwards where it is used.
constexpr float kStepLift = -13.0f, kSecondRunLift = 110.0f;
// Decal record kinds (the owner the decal lies on).
enum DecalKind : uint32_t {
    kDecalContent = 0, kDecalRectTop = 1, kDecalRectBottom = 2, kDecalWall = 3, kDecalDoorLeaf = 4,
    kDecalStep = 6, kDecalConnected = 7
};

// A stage's time slice: about 1 ms from its start. In the fixed-step modes and a replay a stage's work per call
// is not cut by the clock, so the frame a region is built in does not hang on the machine's load.
struct Slice {
    uint64_t start = ReadPerformanceCounter();
    uint64_t limit = ReadPerformanceFrequency() / 1000;
    bool Over() const { return !FixedFrameResults() && ReadPerformanceCounter() - start > limit; }
};

int JobsInUse() { return g_ZWRegionMesher.jobsInUse ? g_ZWRegionMesher.jobsInUse() : 0; }

// 1 queued (handle in out), 0 refused for now, -1 nothing to build from these inputs.
int Submit(const ZWMeshRequest& request, uint32_t* out) {
    *out = 0;
    if (!g_ZWRegionMesher.submit) return -1;
    const int32_t handle = g_ZWRegionMesher.submit(request);
    if (handle < 0) return -1;
    if (handle == 0) return 0;
    *out = handle == kZWMeshNoModelHandle ? 0 : uint32_t(handle);
    return 1;
}

ZWMeshRequest NewRequest(uint32_t kind) {
    ZWMeshRequest q = {};
    q.kind = kind;
    for (int32_t& a : q.assets) a = -1;
    q.frameRow = -1;
    q.frameAssets[0] = q.frameAssets[1] = -1;
    return q;
}

bool IsPlainSlot(int32_t reference, uint32_t slot) { return reference != -1 && (uint32_t(reference) & 0xFFFFu) == slot; }

// Facing normal of a rectangle side, into the rectangle.
Vec4 SideNormal(int side) {
    switch (side & 3) {
        case 0: return {1, 0, 0, 0};
        case 1: return {0, 1, 0, 0};
        case 2: return {-1, 0, 0, 0};
        default: return {0, -1, 0, 0};
    }
}

float Dist2(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool PassesVariant(const ZWRegion& region, uint32_t variant) {
    return !region.variant || variant == 0 || variant == region.variant;
}

}  // namespace

namespace {

// An asset of a kind through its packed reference, with the map's default of that kind (the
// first of the kind in group 0) for a missing one or one whose name begins with "<". Fills the
// row and the asset index within its group; null when there is none at all.
const ZWAsset* ResolveAsset(ZWMap& map, int kind, int32_t reference, int32_t& row, int32_t& index) {
    row = -1, index = -1;
    if (reference != -1) {
        const int g = int(uint32_t(reference) >> 16);
        ZWAssetGroup* group = map.GetAssetGroup(g);
        const int i = group ? group->GetAssetIndexOfKind(kind, int(uint32_t(reference) & 0xFFFFu)) : -1;
        const ZWAsset* asset = group ? group->GetAsset(i) : nullptr;
        if (asset && asset->name[0] != '<') {
            row = g, index = i;
            return asset;
        }
    }
    ZWAssetGroup* fallback = map.GetAssetGroup(0);
    const int i = fallback ? fallback->GetAssetIndexOfKind(kind, 0) : -1;
    const ZWAsset* asset = fallback ? fallback->GetAsset(i) : nullptr;
    if (!asset) return nullptr;
    row = 0, index = i;
    return asset;
}

// The decal kind a template gives for a record's variant.
uint32_t DecalKindOf(const ZWMapMaterial* material, uint32_t variant) { return material && variant < 5 ? variant : 0; }

}  // namespace

const ZWMapMaterial* ZWMap::GetDecalTemplate(int i) { return m_decalTemplates.At(i); }

int ZWMap::FindDecalTemplate(uint32_t key) {
    for (int i = 0; i < m_decalTemplates.Count(); ++i)
        if (m_decalTemplates.At(i)->id == key) return i;
    return -1;
}

// The decals of one kind listed by the region whose owner is the object, queued on its instance while fewer than
// 100 wait.
void ZWMap::QueueRegionDecals(int r, uint32_t kind, uint32_t ownerUid, uint32_t handle) {
    ZWRegion* region = GetRegion(r);
    const int a = GetCurrentArea();
    if (!region || !handle || !ownerUid) return;
    ZWRegionBuildState& b = m_regionBuild;
    for (int k = 0; k < region->dirtRecords.Count(); ++k) {
        const int index = *region->dirtRecords.At(k);
        const ZWDirtInfo* d = m_dirtInfo.At(a, index);
        if (!d || d->targetKind != kind || d->targetUid != ownerUid) continue;
        if (kind == kDecalStep && d->side != 0) continue;
        if (b.queuedDecals >= kMaxQueuedDecals) return;  // full queue: the decal is dropped
        ZWDecalRequest q = {};
        std::memcpy(&q.centre, &d->fileWords[0], sizeof(Vec4));
        std::memcpy(&q.normal, &d->fileWords[4], sizeof(Vec4));
        std::memcpy(&q.up, &d->fileWords[8], sizeof(Vec4));
        std::memcpy(&q.scale, &d->fileWords[12], sizeof(float));
        q.material = FindDecalTemplate(d->words[0]);
        q.kind = DecalKindOf(GetDecalTemplate(q.material), d->words[1]);
        q.handle = handle;
        q.modelSpace = 1;
        q.record = index;
        if (g_ZWRegionModelOps.queueDecal && g_ZWRegionModelOps.queueDecal(q)) ++b.queuedDecals;
    }
}

void ZWMap::BuildRegionData(int r, int batch) {
    ZWRegionBuildState& b = m_regionBuild;
    if (b.state != kZWBuildIdle && b.state != kZWBuildRenderData) return;
    if (r < -1 || r >= GetRegionCount()) return;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    if (b.stage == 0) {
        if (batch) {
            region->collisionPoints.Clear();
            region->collisionIndices.Clear();
            region->collisionDescs.Clear();
        } else if (g_ZWRegionMesher.selectStats) {
            g_ZWRegionMesher.selectStats(r);
        }
        if (g_ZWRegionMesher.setCollisionOutput) g_ZWRegionMesher.setCollisionOutput(batch ? 1 : 0);
        b.stage = 1;
        for (int32_t& p : b.progress) p = 0;
        b.queuedDecals = 0;
    }
    int length = 0;
    const bool mesher = g_ZWRegionMesher.submit != nullptr;
    switch (b.stage) {
        case 1:
            length = region->edgeRefs.Count();
            if (r != -1 && (b.switches & kZWBuildWalls) && mesher) BuildRegionWalls(r, batch);
            else b.progress[1] = length;
            break;
        case 2:
            length = region->rects.Count();
            if (r != -1 && (b.switches & kZWBuildSurfaces) && mesher) BuildRegionSurfaces(r, batch);
            else b.progress[2] = length;
            break;
        case 3:
            length = region->content.Count();
            if (b.switches & kZWBuildContent) BuildRegionContent(r, batch);
            else b.progress[3] = length;
            break;
        case 4:
            length = region->connectedContent.Count();
            if ((b.switches & kZWBuildConnectedContent) && mesher) BuildRegionConnectedContent(r, batch);
            else b.progress[4] = length;
            break;
        case 5:
            length = region->splines.Count();
            if ((b.switches & kZWBuildSegmentRuns) && !batch && mesher) BuildRegionSegmentRuns(r, batch);
            else b.progress[5] = length;
            break;
        case 6:
            length = region->particleSystems.Count();
            if (!batch) StartRegionParticleSystems(r);
            else b.progress[6] = length;
            break;
        default: return;
    }
    if (b.progress[b.stage] >= length) ++b.stage;
}

void ZWMap::BuildRegionWalls(int r, int batch) {
    ZWRegionBuildState& b = m_regionBuild;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    int32_t& p = b.progress[1];
    Slice slice;
    while (p < region->edgeRefs.Count()) {
        if (JobsInUse() > kMaxJobsForStage) return;
        const int ei = int(uint32_t(*region->edgeRefs.At(p)) & kEdgeIndexMask);
        ++p;
        ZWEdge* e = GetEdge(ei);
        Vec3 low, high;
        if (!e || !e->GetEndpoints(low, high)) continue;
        // The end points drop an upward (negative) part height and run to the rectangle's top; a wall stands only as
        // high as its edge, so a gallery's face leaves the opening above the gallery's floor open.
        low.z = e->GetBottom(), high.z = e->GetTop();
        if (!batch) e->modelInstance = 0, e->word17 = 0;
        const int32_t wall = e->linkWord;
        ZWMeshRequest q = {};
        uint32_t handle = 0;
        int outcome = -1;
        uint32_t* modelWord = nullptr;
        uint32_t decalKind = kDecalWall;
        const bool open = wall == -1 || (!batch && IsPlainSlot(wall, 0xFFFF));
        ZWDoor* door = e->doorRecord != -1 ? GetEdgeDesc(e) : nullptr;
        if (open) {
            // A step face where the floor changes height across an open edge.
            const int32_t step = e->assetLink2;
            float upper = 0, lower = 0;
            int direction = 0;
            if (step == -1 || IsPlainSlot(step, 0xFFFF) || GetEdgeOpening(e, &upper, &lower, &direction) < 0 ||
                !(upper > lower))
                goto next;
            q = NewRequest(kZWMeshPanelGrid);
            ResolveAsset(*this, kKindWall, step, q.row, q.assets[0]);
            q.assetCount = q.assets[0] >= 0 ? 1 : 0;
            q.points[0] = {low.x, low.y, 0, 0};
            q.points[1] = {high.x, high.y, 0, 0};
            q.z[0] = lower + kStepLift, q.z[1] = upper + kStepLift;
            q.normal = SideNormal(e->side);
            q.marks[0] = q.marks[1] = 1;
            // An open neighbour edge meeting an end continues the face there.
            for (int k = 0; k < region->edgeRefs.Count(); ++k) {
                const int oi = int(uint32_t(*region->edgeRefs.At(k)) & kEdgeIndexMask);
                const ZWEdge* o = oi != ei ? GetEdge(oi) : nullptr;
                Vec3 ol, oh;
                if (!o || o->linkWord != -1 || !o->GetEndpoints(ol, oh)) continue;
                for (int end = 0; end < 2; ++end) {
                    const Vec3& at = end ? high : low;
                    const bool meets = (std::fabs(ol.x - at.x) < 0.5f && std::fabs(ol.y - at.y) < 0.5f) ||
                                       (std::fabs(oh.x - at.x) < 0.5f && std::fabs(oh.y - at.y) < 0.5f);
                    if (!meets || q.marks[end] == 0) continue;
                    float ou = 0, olow = 0;
                    int od = 0;
                    const bool hasStep = o->assetLink2 != -1 && !IsPlainSlot(o->assetLink2, 0xFFFF) &&
                                         GetEdgeOpening(o, &ou, &olow, &od) >= 0 && ou > olow;
                    q.marks[end] = hasStep && od == direction ? 0 : 2;
                }
            }
            q.ownerTag = e->uid;
            q.callerWords[0] = uint32_t(step);
            outcome = Submit(q, &handle);
            modelWord = &e->word17;
            decalKind = kDecalStep;
        } else if (IsPlainSlot(wall, 0xFFFF) || (IsPlainSlot(wall, 0xFFFE) && !door && !batch)) {
            q = NewRequest(batch ? kZWMeshTiledWall : kZWMeshWallQuad);
            ResolveAsset(*this, kKindWall, -1, q.row, q.assets[0]);
            q.assetCount = q.assets[0] >= 0 ? 1 : 0;
            q.x[0] = low.x, q.x[1] = high.x, q.y[0] = low.y, q.y[1] = high.y, q.z[0] = low.z, q.z[1] = high.z;
            q.normal = SideNormal(e->side);
            q.ownerTag = e->uid;
            q.callerWords[0] = uint32_t(wall);
            outcome = Submit(q, &handle);
            modelWord = &e->modelInstance;
        } else {
            q = NewRequest(door ? kZWMeshOpeningWall : kZWMeshTiledWall);
            if (!ResolveAsset(*this, kKindWall, wall, q.row, q.assets[0])) goto next;
            q.assetCount = 1;
            q.x[0] = low.x, q.x[1] = high.x, q.y[0] = low.y, q.y[1] = high.y, q.z[0] = low.z, q.z[1] = high.z;
            q.normal = SideNormal(e->side);
            if (e->dataBlock) {
                const ZWEdgeBlobHeader* h = static_cast<const ZWEdgeBlobHeader*>(e->dataBlock);
                q.pattern = reinterpret_cast<const uint8_t*>(h + 1);
                q.patternWidth = h->width, q.patternHeight = h->height;
            }
            q.ownerTag = e->uid;
            q.callerWords[0] = uint32_t(wall);
            if (door) {
                // The door's leaves are made once, from the edge that owns the door record, by whichever of its
                // two edges is built first and in either pass: the opening is built around them, so both sides of
                // the wall and the collision pass need them before the job.
                if (!(ZWDoorFlags(*door) & kZWDoorSetUp)) CreateEdgeAssetModels(door->edge, r);
                ZWRegion* leafRegion = GetRegion(door->region);
                for (uint32_t k = 0; leafRegion && k < door->leafCount && k < 6; ++k)
                    if (const ZWRegionItem* item = leafRegion->items.At(door->firstRegionItem + int(k)))
                        q.doorModels[k] = uint32_t(item->value > 0 ? item->value : 0);
                // The opening is the door's placement box, whether its size came from loaded leaf models or
                // is the default size.
                Vec3 corners[4];
                GetEdgeAssetPlacement(ei, corners);
                q.points[0] = {corners[2].x, corners[2].y, corners[2].z, 0};
                q.points[1] = {corners[1].x, corners[1].y, corners[1].z, 0};
                ResolveAsset(*this, kKindDoor, e->assetRef, q.frameRow, q.frameAssets[0]);
                q.marks[0] = door->edge == ei ? 0 : 1;
                decalKind = kDecalDoorLeaf;
            }
            outcome = Submit(q, &handle);
            modelWord = &e->modelInstance;
        }
        if (outcome == 0) {
            // Refused for now (no slot or no model handle): the same edge is tried on the next call.
            b.retry = 1;
            --p;
            if (!batch) return;
        } else if (outcome == 1 && !batch && modelWord) {
            *modelWord = handle;
            QueueRegionDecals(r, decalKind, e->uid, handle);
        }
    next:
        if (slice.Over()) return;
    }
}

void ZWMap::BuildRegionSurfaces(int r, int batch) {
    ZWRegionBuildState& b = m_regionBuild;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    int32_t& p = b.progress[2];
    Slice slice;
    while (p < region->rects.Count()) {
        if (JobsInUse() > kMaxJobsForStage) return;
        ZWRect* rect = GetRect(*region->rects.At(p));
        ++p;
        if (!rect || (rect->flags & 2u)) continue;
        int built = 0, refused = 0;
        for (int surface = 0; surface < 2; ++surface) {
            const int32_t slot = rect->assetRef[surface];
            if (slot == -1 || (!batch && IsPlainSlot(slot, 0xFFFF))) continue;
            const int kind = surface == 0 ? kKindCeiling : kKindFloor;
            ZWMeshRequest q = NewRequest(IsPlainSlot(slot, 0xFFFE) ? kZWMeshFloorQuad : kZWMeshTiledFloor);
            if (!ResolveAsset(*this, kind, IsPlainSlot(slot, 0xFFFE) ? -1 : slot, q.row, q.assets[0])) continue;
            q.assetCount = 1;
            q.x[0] = rect->x1, q.x[1] = rect->x2, q.y[0] = rect->y1, q.y[1] = rect->y2;
            q.z[0] = q.z[1] = surface == 0 ? rect->top : rect->base;
            // The ceiling faces down into the room (+z), the floor up (-z).
            q.normal = surface == 0 ? Vec4{0, 0, 1, 0} : Vec4{0, 0, -1, 0};
            const uint32_t* block = static_cast<const uint32_t*>(rect->dataBlock[surface]);
            if (q.kind == kZWMeshTiledFloor && block && block[1] && block[2]) {
                q.pattern = reinterpret_cast<const uint8_t*>(block) + 20;
                q.patternHeight = block[1], q.patternWidth = block[2];
            }
            q.rect = rect;
            q.ownerTag = rect->uid;
            q.callerWords[0] = uint32_t(slot);
            uint32_t handle = 0;
            const int outcome = Submit(q, &handle);
            if (outcome == 0) {
                refused = 1;
                break;
            }
            ++built;
            if (outcome == 1 && !batch) {
                rect->modelHandle[surface] = handle;
                QueueRegionDecals(r, surface == 0 ? kDecalRectTop : kDecalRectBottom, rect->uid, handle);
            }
        }
        if (refused) {
            b.retry = 1;
            // Nothing of the rectangle queued yet: it is tried again on the next call.
            if (!built) --p;
            if (!batch) return;
        }
        if (slice.Over()) return;
    }
}

void ZWMap::BuildRegionContent(int r, int batch) {
    ZWRegionBuildState& b = m_regionBuild;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    int32_t& p = b.progress[3];
    Slice slice;
    while (p < region->content.Count()) {
        if (batch && JobsInUse() > kMaxJobsForBatchContent) return;
        const int index = *region->content.At(p);
        ++p;
        ZWContent* c = GetContent(index);
        if (!c || (c->flags & 0x800u) || !PassesVariant(*region, c->variant)) continue;
        const ZWAsset* asset = GetAssetOfKind((c->flags & 8u) ? kKindContentAlt : kKindContent, c->assetRef);
        uint32_t source = 0;
        if (asset && g_ZWModelServices.assetModel) {
            source = g_ZWModelServices.assetModel(asset, batch, 0);
            if (!source && batch) source = g_ZWModelServices.assetModel(asset, 0, 0);
        }
        if (batch) {
            if (!asset || (asset->flags & 3u) != 1u || (c->flags & 8u) || !source) continue;
            if (c->flags & 4u) c->attributes |= 0x40u;
            const uint32_t batchClass = (c->attributes & 0x40u)            ? 1
                                        : (asset->flags & 0x4000000u)      ? 2
                                        : (asset->flags & 0x40000000u)     ? 3
                                                                           : 0;
            const int parts = g_ZWModelServices.getPartCount ? g_ZWModelServices.getPartCount(source) : 1;
            for (int part = 0; part < (parts < 2 ? 1 : parts); ++part) {
                ZWMeshRequest q = NewRequest(parts < 2 ? kZWMeshPlacement : kZWMeshPlacementWord);
                q.points[0] = c->position;
                q.points[1] = c->orientationA;
                q.points[2] = c->orientationB;
                q.ownerTag = uint32_t(index);
                q.callerWords[0] = batchClass;
                q.callerWords[1] = uint32_t(part);
                uint32_t handle = 0;
                if (Submit(q, &handle) == 0) b.retry = 1;
            }
            continue;
        }

        // A live instance made at the start of play stays the item's model; otherwise the item gets
        // its own copy of the asset's model.
        uint32_t handle = 0;
        bool cloned = false;
        if (c->modelInstance && (!g_ZWModelServices.isLive || g_ZWModelServices.isLive(c->modelInstance))) {
            handle = c->modelInstance;
        } else if (source && g_ZWRegionModelOps.clone) {
            handle = g_ZWRegionModelOps.clone(source);
            cloned = handle != 0;
            if (!handle) b.modelFailure = 1;
        }
        if (!handle) goto next;
        {
            // Lightmap of the item, when its page texture is loaded.
            if (!(c->flags & 0x8000000u) && g_ZWRegionModelOps.findLoadedTexture &&
                g_ZWRegionModelOps.setRegionLighting) {
                uint32_t page = 0;
                float values[6];
                char name[64];
                if (m_currentArea >= 0 && ZWLightmapIndex::Get(m_trailerRecords[m_currentArea], c->uid, &page, values) &&
                    MakeLightmapName(FindLargestAreaRect(r), int(page) + 1, name, sizeof name)) {
                    const uint32_t texture = g_ZWRegionModelOps.findLoadedTexture(name);
                    if (texture) g_ZWRegionModelOps.setRegionLighting(handle, texture, values);
                }
            }
            if (g_ZWRegionModelOps.setOwnerUid) g_ZWRegionModelOps.setOwnerUid(handle, c->uid);
            // A clone takes its source's hidden flag: the asset's source is kept hidden.
            if (((c->flags & 4u) || cloned) && g_ZWRegionModelOps.setHidden)
                g_ZWRegionModelOps.setHidden(handle, (c->flags & 4u) ? 1 : 0);
            if (g_ZWModelServices.setUserData) g_ZWModelServices.setUserData(handle, region->lightingWord);
            // The item's texture overrides, part by part.
            for (int part = 0; part < c->parts.Count() && g_ZWRegionModelOps.setPartTexture; ++part) {
                const int32_t ref = c->GetPartAssetRef(part);
                if (ref != -1) g_ZWRegionModelOps.setPartTexture(handle, part, uint32_t(ResolveAssetRef(ref)));
            }
            if ((b.switches & kZWBuildReflective) && asset) {
                char upper[kZWNameLength];
                for (int k = 0; k < kZWNameLength; ++k)
                    upper[k] = char(std::toupper(static_cast<unsigned char>(asset->name[k])));
                upper[kZWNameLength - 1] = 0;
                if (std::strstr(upper, "REFLECT")) {
                    if (g_ZWRegionModelOps.setHidden) g_ZWRegionModelOps.setHidden(handle, 1);
                    AddReflectionInstance(handle, uint32_t(r));
                }
            }
            if (cloned) {
                if (g_ZWRegionModelOps.setPivotToCentre) g_ZWRegionModelOps.setPivotToCentre(handle);
                if (g_ZWRegionModelOps.place) g_ZWRegionModelOps.place(handle, c->position, c->orientationA, c->orientationB);
            }
            c->modelInstance = handle;
            ZWRegion::LockItems(*this);
            int item = FindAreaItem(r, int32_t(handle));
            if (item < 0) item = region->SetItem(kContentItemKind, int32_t(handle), uint32_t(index));
            if (ZWRegionItem* it = region->items.At(item)) it->userWords[0] = cloned ? kClonedContentMark : 0;
            m_regionItemLock.Leave();
            OnContentEnteredRegion(r, item);
            if (asset && g_ZWRegionModelOps.setShadowFlags)
                g_ZWRegionModelOps.setShadowFlags(handle, (c->attributes & 0x200u) ? 0 : 1,
                                                  !(c->attributes & 0x100u) && !(asset->flags & 0x80000000u));
            Vec3 centre = MakeVec3(c->position.x, c->position.y, c->position.z);
            if (g_ZWModelServices.getWorldCentre) g_ZWModelServices.getWorldCentre(handle, centre);
            AssignEnvMaps(handle, r, centre);
            QueueRegionDecals(r, kDecalContent, c->uid, handle);
            OnGameRegionModelAdded(uint32_t(index), 0, handle);
        }
    next:
        if (slice.Over()) break;
    }
    // Every item done: the region's probe records get their renderer probes.
    if (!batch && p >= region->content.Count()) BindRegionEnvProbes(r);
}

void ZWMap::BuildRegionConnectedContent(int r, int batch) {
    ZWRegionBuildState& b = m_regionBuild;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    const int a = GetCurrentArea();
    int32_t& p = b.progress[4];
    Slice slice;
    while (p < region->connectedContent.Count()) {
        if (JobsInUse() > kMaxJobsForStage) return;
        const int index = *region->connectedContent.At(p);
        ++p;
        ZWConnectedContent* c = m_connectedContent.At(a, index);
        if (!c || !PassesVariant(*region, c->variant)) continue;
        // The piece runs along its first vector (its length the vector's), centred on its position.
        const Vec4 half = {c->vectors[0].x * 0.5f, c->vectors[0].y * 0.5f, c->vectors[0].z * 0.5f, 0};
        const Vec4 ends[2] = {{c->position.x - half.x, c->position.y - half.y, c->position.z - half.z, 0},
                              {c->position.x + half.x, c->position.y + half.y, c->position.z + half.z, 0}};
        Vec4 continuation[2] = {ends[0], ends[1]};
        uint32_t joined[2] = {0, 0};
        for (int k = 0; k < region->connectedContent.Count(); ++k) {
            const ZWConnectedContent* o = k + 1 != p ? m_connectedContent.At(a, *region->connectedContent.At(k)) : nullptr;
            if (!o) continue;
            const Vec4 oh = {o->vectors[0].x * 0.5f, o->vectors[0].y * 0.5f, o->vectors[0].z * 0.5f, 0};
            const Vec4 oe[2] = {{o->position.x - oh.x, o->position.y - oh.y, o->position.z - oh.z, 0},
                                {o->position.x + oh.x, o->position.y + oh.y, o->position.z + oh.z, 0}};
            for (int end = 0; end < 2; ++end)
                for (int j = 0; j < 2; ++j)
                    if (Dist2(ends[end], oe[j]) < 1.0f) {
                        continuation[end] = oe[1 - j];
                        joined[end] = p - 1 < k ? 1u : 0u;
                    }
        }
        const Vec3 axisA = MakeVec3(c->vectors[0].x, c->vectors[0].y, c->vectors[0].z);
        const Vec3 axisB = MakeVec3(c->vectors[1].x, c->vectors[1].y, c->vectors[1].z);
        Vec3 up = Vec3Cross(axisA, axisB);
        if (Vec3LengthSquared(up) == 0.0f) up = MakeVec3(0, 0, 1);
        ZWMeshRequest q = NewRequest(kZWMeshSegmentRun);
        const ZWAsset* asset = ResolveAsset(*this, kKindConnected, int32_t(c->words1[0]), q.row, q.assets[0]);
        if (!asset) continue;
        // A piece's asset has no model of its own to give it extents (the HUD map's boxes read them): the piece it
        // is built of gives them, once.
        if (ZWAsset* own = GetAssetOfKind(kKindConnected, int32_t(c->words1[0]));
            own && own->size[0] == 0.0f && own->size[1] == 0.0f && own->size[2] == 0.0f && g_ZWRegionMesher.measureAsset) {
            Vec3 size;
            if (g_ZWRegionMesher.measureAsset(q.row, q.assets[0], size) && Vec3IsFinite(size))
                own->size[0] = size.x, own->size[1] = size.y, own->size[2] = size.z;
        }
        q.assetCount = 1;
        q.points[0] = ends[0], q.points[1] = ends[1], q.points[2] = continuation[0], q.points[3] = continuation[1];
        q.marks[0] = joined[0], q.marks[1] = joined[1];
        q.up = {up.x, up.y, up.z, 0};
        q.ownerTag = uint32_t(p - 1) | kConnectedTag;
        q.callerWords[0] = (asset->flags & 0x40000000u) ? 3u : 0u;
        uint32_t handle = 0;
        const int outcome = Submit(q, &handle);
        if (outcome == 0) {
            b.retry = 1;
            --p;
            if (!batch) return;
        } else if (outcome == 1 && !batch) {
            c->modelInstance = handle;
            QueueRegionDecals(r, kDecalConnected, c->uid, handle);
        }
        if (slice.Over()) return;
    }
}

void ZWMap::BuildRegionSegmentRuns(int r, int /*batch*/) {
    ZWRegionBuildState& b = m_regionBuild;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    const int a = GetCurrentArea();
    int32_t& p = b.progress[5];
    Slice slice;
    while (p < region->splines.Count()) {
        const int index = *region->splines.At(p);
        ZWSpline* run = m_splines.At(a, index);
        if (!run || (run->flags & 0x10000002u) != 0x10000002u || run->knotCount < 2 || !run->knots) {
            ++p;
            continue;
        }
        // The whole run waits while its segments would overfill the job pool.
        if (JobsInUse() > kMaxJobsForStage - run->knotCount) return;
        ++p;
        for (int k = 0; k + 1 < run->knotCount; ++k) {
            for (int second = 0; second < 2; ++second) {
                const int32_t reference = int32_t(run->fileValues[second]);
                if (second && (reference == -1 || !(run->knots[k].words[0] & 1u))) continue;
                ZWMeshRequest q = NewRequest(kZWMeshSegmentRun);
                const ZWAsset* asset = ResolveAsset(*this, kKindConnected, reference, q.row, q.assets[0]);
                if (!asset) continue;
                q.assetCount = 1;
                const float lift = asset->size[2] * 0.5f + 1.0f + (second ? kSecondRunLift : 0.0f);
                auto at = [&](int i) {
                    i = i < 0 ? 0 : i >= run->knotCount ? run->knotCount - 1 : i;
                    const Vec4& v = run->knots[i].position;
                    return Vec4{v.x, v.y, v.z - lift, 0};  // raised: up is towards -z
                };
                const bool reversed = !(run->flags & 4u);
                q.points[0] = at(reversed ? k + 1 : k), q.points[1] = at(reversed ? k : k + 1);
                q.points[2] = at(reversed ? k + 2 : k - 1), q.points[3] = at(reversed ? k - 1 : k + 2);
                q.up = {0, 0, 1, 0};  // the pieces' own z axis: game units, up towards -z as in the world
                q.ownerTag = uint32_t(index) | kRunTag;
                uint32_t handle = 0;
                if (Submit(q, &handle) == 0) b.retry = 1;
                if (handle) {
                    run->knots[k].words[1] = handle;
                    if ((run->flags & 0x40000000u) && g_ZWRegionModelOps.setHidden) g_ZWRegionModelOps.setHidden(handle, 1);
                }
            }
        }
        if (slice.Over()) return;
    }
}

void ZWMap::SetSegmentRunModelsHidden(int spline, int hidden) {
    if (spline < 0 || !g_ZWRegionModelOps.setHidden) return;
    ZWRegion::LockItems(*this);
    for (int r = kZWRegionMapWide; r < m_regionCount; ++r) {
        const ZWRegion* region = GetRegion(r);
        if (!region) continue;
        for (const ZWRegionItem& item : region->items)
            if (item.value > 0 && (item.flags & 0xFu) == kRunItemKind && item.user == uint32_t(spline))
                g_ZWRegionModelOps.setHidden(uint32_t(item.value), hidden);
    }
    m_regionItemLock.Leave();
}

void ZWMap::StartRegionParticleSystems(int r) {
    ZWRegionBuildState& b = m_regionBuild;
    ZWRegion* region = GetRegion(r);
    if (!region) return;
    const int a = GetCurrentArea();
    int32_t& p = b.progress[6];
    Slice slice;
    while (p < region->particleSystems.Count()) {
        const int index = *region->particleSystems.At(p);
        ++p;
        const ZWParticleSystemInstance* instance = m_particleSystems.At(a, index);
        if (!instance || !PassesVariant(*region, instance->variant)) continue;
        EnableParticleSystem(index, 1);
        ZWParticleSystemHandle started;
        RestartParticleSystemInstance(index, started);  // its running system, from its definition
        StartParticleSystemInstance(index);  // the map's particle-system hook: fires, lights, sounds
        if (slice.Over()) return;
    }
}
