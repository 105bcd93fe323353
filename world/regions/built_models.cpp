// Registration of the models and collision pieces that the background builder made for the
// region being built: drawn models become region items, collision pieces go to the region's
// collision block.
#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "world/map.h"

namespace {

constexpr uint32_t kSecondFamilyLow = 0xA0000, kSecondFamilyHigh = 0xAFFFF;

void AddItem(ZWRegion& region, uint32_t kind, int32_t handle, uint32_t value, uint32_t ownerUid = 0) {
    if (handle <= 0) return;
    ZWRegionItem* item = region.items.At(region.AppendItem(kind, handle, value));
    if (item && item->value == handle) item->userWords[kZWRegionItemOwnerUidWord] = ownerUid;
}

}  // namespace

void ZWMap::RegisterBuiltModel(const ZWBuildResult& result) {
    m_services.builderStatus &= ~8u;
    int r = m_services.buildingRegion;
    ZWRegion* region = r >= 0 ? GetRegion(r) : nullptr;
    if (!region) return;
    if (result.collision) {
        RegisterBuiltCollision(result, r);
        return;
    }
    if (result.handle < 0 || uint32_t(result.handle) == kZWInvalidModelMarker) return;
    uint32_t handle = uint32_t(result.handle);
    if (result.kind >= 12) {
        ConsolePrint("ZWMap::RegisterBuiltModel: model kind %u refused\n", result.kind);
        return;
    }
    if (g_ZWModelServices.updateBoundingSphere) g_ZWModelServices.updateBoundingSphere(handle);
    if (g_ZWModelServices.setUserData) g_ZWModelServices.setUserData(handle, region->lightingWord);
    Vec3 centre = MakeVec3(0, 0, 0);
    if (g_ZWModelServices.getWorldCentre) g_ZWModelServices.getWorldCentre(handle, centre);
    AssignEnvMaps(handle, r, centre);
    switch (result.kind) {
        case 0:
            if (result.value >= kSecondFamilyLow && result.value <= kSecondFamilyHigh) {
                AddItem(*region, 10, result.handle, result.value & 0xFFFFu);
            } else {
                AddItem(*region, 7, result.handle, result.value & 0xFFFFu);
                OnRegionModelAdded(0, 0, 0, result.value & 0xFFFFu, 0, handle);
            }
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            // The job's tag is the uid of the edge (or, below, the rectangle) the model was built for.
            AddItem(*region, result.kind <= 2 ? 1 : 2, result.handle, result.owner, result.value);
            OnRegionModelAdded(result.owner, 0, 0, 0, 0, handle);
            break;
        case 5:
        case 6:
            AddItem(*region, result.selector ? 4 : 5, result.handle, result.selectorValue, result.value);
            OnRegionModelAdded(0, result.selectorValue, 0, 0, 0, handle);
            break;
        case 7: AddItem(*region, 8, result.handle, 0xFFFFFFFFu, result.value); break;
        default: break;
    }
}

void ZWMap::RegisterBuiltCollision(const ZWBuildResult& result, int r) {
    ZWRegion* region = GetRegion(r);
    if (!region || result.state == 2) return;
    if (result.kind > 9) {
        ConsolePrint("ZWMap::RegisterBuiltCollision: collision kind %u refused\n", result.kind);
        return;
    }
    if (result.pointCount < 0 || result.indexCount < 0 || (result.pointCount && !result.points) ||
        (result.indexCount && !result.indices)) {
        ConsolePrint("ZWMap::RegisterBuiltCollision: piece with inconsistent point or index lists refused\n");
        return;
    }
    ZWCollisionDesc d = {};
    d.type = -1;
    d.fixed[0] = 1.0f, d.fixed[1] = 5.0f, d.fixed[2] = 0.1f;
    std::memcpy(d.words, result.words, sizeof(d.words));
    for (int a = 0; a < 3; ++a) d.box[a] = 1e10f, d.box[a + 3] = -1e10f;
    switch (result.kind) {
        case 0: {
            if (result.descriptionBlock) result.descriptionBlock[1] = region->lightingWord;
            bool finite = true;
            for (int i = 0; i < result.pointCount; ++i) {
                const float p[3] = {result.points[i].x, result.points[i].y, result.points[i].z};
                for (int a = 0; a < 3; ++a) {
                    finite &= std::isfinite(p[a]);
                    d.box[a] = std::fmin(d.box[a], p[a]);
                    d.box[a + 3] = std::fmax(d.box[a + 3], p[a]);
                }
            }
            if (!finite) {
                ConsolePrint("ZWMap::RegisterBuiltCollision: piece with a non-finite point dropped in region %d\n", r);
                return;
            }
            if (g_ZWRegionHooks.registerClimbBox && result.pointCount > 0)
                g_ZWRegionHooks.registerClimbBox(MakeVec3(d.box[0], d.box[1], d.box[2]),
                                                 MakeVec3(d.box[3], d.box[4], d.box[5]), r);
            d.kindCode = 6;
            d.owner = result.descriptionBlock ? result.descriptionBlock[0] : 0;
            d.type = 6;
            break;
        }
        case 5:
        case 6:
            d.kindCode = 1;
            d.owner = result.ownerObject ? result.ownerObject[1] : 0;
            d.type = result.selector ? 4 : 3;
            break;
        case 7: d.type = 7; break;
        case 8:
        case 9:
            if (!result.ownerObject) {
                d.kindCode = 5, d.type = 5, d.owner = result.value;
                if (region->collisionDescs.PushBack(d) < 0) ConsolePrint("ZWMap::RegisterBuiltCollision: out of memory\n");
                return;
            }
            break;
        default:
            d.kindCode = 2;
            d.owner = result.ownerObject ? result.ownerObject[0] : result.owner;
            d.type = 1;
            break;
    }
    d.firstPoint = region->collisionPoints.Count();
    d.firstIndex = region->collisionIndices.Count();
    const int points = result.pointCount > 0 ? AppendRegionPoints(r, result.points, result.pointCount) : d.firstPoint;
    const int indices =
        points >= 0 && result.indexCount > 0 ? AppendRegionIndices(r, result.indices, result.indexCount) : d.firstIndex;
    if (points < 0 || indices < 0) {
        if (points >= 0 && result.pointCount > 0) {
            region->collisionPoints.Resize(d.firstPoint);
            region->pointCounts.Resize(region->pointCounts.Count() - 1);
        }
        ConsolePrint("ZWMap::RegisterBuiltCollision: out of memory in region %d\n", r);
        return;
    }
    d.pointCount = result.pointCount;
    d.indexCount = result.indexCount;
    if (region->collisionDescs.PushBack(d) < 0) ConsolePrint("ZWMap::RegisterBuiltCollision: out of memory\n");
}
