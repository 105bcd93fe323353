// Door leaf motion: openings become leaf levels, leaf places and turns, attached contents and
// the door's state; the game update's door step moves openings towards their targets.
#include "world/regions/door_motion.h"

#include <cmath>

#include "app/core/sync.h"
#include "world/map.h"
#include "world/regions/object_descriptions.h"
#include "world/regions/region_kinds.h"

namespace {

constexpr uint32_t kStateFlags = 0x8 | 0x10 | 0x40 | 0x100 | 0x800;

float Smooth(float t) { return (3.0f - 2.0f * t) * t * t; }

Vec3 Lerp2(const Vec3& a, float wa, const Vec3& b, float wb) {
    return MakeVec3(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb);
}

// v turned about the vertical by degrees (counter-clockwise seen from above).
Vec3 TurnZ(const Vec3& v, float degrees) {
    const float r = degrees * kPi / 180.0f, c = std::cos(r), s = std::sin(r);
    return MakeVec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

struct LeafBox {
    bool valid;
    Vec3 lo, hi;
};

}  // namespace

ZWMapUpdateRequest g_ZWMapUpdateRequest = {};

void ZWMap::AdvanceDoorClock(float seconds) {
    const float ms = seconds * 1000.0f + m_doorClockCarry;
    if (!(ms >= 0.0f) || ms > 3.6e6f) return;  // a negative, non-finite or hour-long frame moves no timer
    const uint32_t whole = uint32_t(ms);
    m_doorClockCarry = ms - float(whole);
    m_doorClockMs += whole;
}

uint32_t ZWMap::NextDoorRandom() {
    uint32_t s = m_doorSeed * 0x71537u + 0x11493153u;
    s = (s >> 5) | (s << 27);
    m_doorSeed = s;
    return s;
}

void ZWMap::UpdateDoorObjects(ZWDoor& door, ZWRegionItem* items, int itemCount, uint32_t extra0, uint32_t extra1,
                              int keepShut, int busy, int reversePush) {
    const uint32_t flags = ZWDoorFlags(door);
    if (!items || !(flags & kZWDoorSetUp)) return;
    const int leaves = int(door.leafCount < 6 ? door.leafCount : 6);
    const bool place = (flags & kZWDoorPlacementPending) != 0;
    int32_t handles[6] = {};
    ZWRegionItem* leafItem[6] = {};
    for (int i = 0; i < leaves; ++i) {
        const int at = door.firstRegionItem + i;
        if (door.firstRegionItem < 0 || at >= itemCount) continue;
        leafItem[i] = &items[at];
        handles[i] = items[at].value > 0 ? items[at].value : 0;
    }

    // 1. Opening levels, under the region-item lock: the staging worker files these items.
    ZWRegion::LockItems(*this);
    for (int i = 0; i < leaves; ++i)
        if (leafItem[i])
            leafItem[i]->flags =
                (leafItem[i]->flags & ~kZWLeafLevelMask) | (ZWLeafLevel(door.opening[i]) << kZWLeafLevelShift);
    m_regionItemLock.Leave();

    const ZWEdge* edge = GetEdge(door.edge);
    const float* dirXY = kSideDirection[door.direction & 3u];
    // Leaves stand up towards -z.
    const Vec3 D = MakeVec3(dirXY[0], dirXY[1], 0.0f), up = MakeVec3(0.0f, 0.0f, -1.0f);
    const Vec3 P[2] = {MakeVec3(door.endCentre.x, door.endCentre.y, door.endCentre.z),
                       MakeVec3(door.startCentre.x, door.startCentre.y, door.startCentre.z)};
    const Vec3 mid = Lerp2(P[0], 0.5f, P[1], 0.5f);

    // 2. The two attached contents stand either side of the door's bottom middle.
    if (place && edge) {
        Vec3 c[4];
        GetEdgeAssetPlacement(door.edge, c);
        const Vec3 C = Lerp2(c[2], 0.5f, c[3], 0.5f);
        const float a = (edge->side & 1) ? 1.0f : 0.0f, b = (edge->side & 1) ? 0.0f : 1.0f;
        for (int k = 0; k < 2; ++k) {
            ZWContent* item = GetContent(door.attachedContent[k]);
            if (!item) continue;
            float theta = std::acos(k == 0 ? b : -b) * 180.0f / kPi;
            if (k == 1 && a > 0.0f) theta = -theta;
            if (std::fabs(theta) > 0.0001f) {
                // About the downward axis: clockwise seen from above.
                for (Vec4* v :
                     {&item->orientationA, &item->orientationB, &item->savedOrientationA, &item->savedOrientationB}) {
                    Vec3 t = TurnZ(MakeVec3(v->x, v->y, v->z), -theta);
                    *v = {t.x, t.y, t.z, v->w};
                }
            }
            const float s = k == 0 ? 20.0f : -20.0f;
            item->savedPosition = item->position = {C.x + s * b, C.y - s * a, C.z, 0.0f};
            if (g_ZWDoorModelServices.placeContentModel)
                g_ZWDoorModelServices.placeContentModel(*this, door.attachedContent[k]);
        }
    }

    // 3. Leaf motion by door kind.
    LeafBox box[6] = {};
    for (int i = 0; i < leaves; ++i)
        if (handles[i] && g_ZWModelServices.getBounds)
            box[i].valid = g_ZWModelServices.getBounds(uint32_t(handles[i]), box[i].lo, box[i].hi) != 0;
    const uint32_t kind = door.kind;
    const bool slides = kind == kZWDoorSliding || kind == kZWDoorSliding2 || kind == kZWDoorSinking ||
                        kind == kZWDoorStaged || kind == kZWDoorPushOut;
    if (place && (slides || kind == kZWDoorRevolving)) {
        // The middle of the leaves' model-space extents along the door (and vertically).
        float lo = 1e30f, hi = -1e30f, zlo = 1e30f, zhi = -1e30f;
        for (int i = 0; i < leaves; ++i) {
            if (!box[i].valid) continue;
            lo = std::fmin(lo, box[i].lo.x), hi = std::fmax(hi, box[i].hi.x);
            zlo = std::fmin(zlo, box[i].lo.y), zhi = std::fmax(zhi, box[i].hi.y);
        }
        if (lo <= hi) door.endCentre.w = (lo + hi) * 0.5f;
        if (zlo <= zhi && (kind == kZWDoorPushOut || kind == kZWDoorRevolving)) door.startCentre.w = (zlo + zhi) * 0.5f;
    }
    for (int i = 0; i < leaves; ++i) {
        const bool held = (door.heldMask & (1u << i)) != 0;
        int u = i % 2;
        if (flags & kZWDoorSidesSwapped) u = 1 - u;
        if (kind == kZWDoorPushOut) {
            u = leaves == 3 ? 0 : 1 - (i % 2);
            if ((i == 1 || i == 4) && leaves != 3) u = 1 - u;
        }
        if (held) {
            door.leafPositions[i] = {P[u].x, P[u].y, P[u].z, 0.0f};
            continue;
        }
        if (!handles[i]) continue;
        const uint32_t h = uint32_t(handles[i]);
        float o = door.opening[i];
        o = o < 0.0f ? 0.0f : o > 1.0f ? 1.0f : o;
        const float si = Smooth(o);
        ZWContent* content = GetContent(door.leafContent[i]);
        if (kind == kZWDoorSwinging || kind == kZWDoorRevolving) {
            float angle = si * 112.0f + 180.0f;
            if (i % 2) angle = 360.0f - angle;
            const Vec3 forward = TurnZ(D, angle);
            if (!place) continue;
            if (g_ZWDoorModelServices.setOrientation) g_ZWDoorModelServices.setOrientation(h, forward, up);
            Vec3 at = mid;
            if (kind == kZWDoorSwinging) {
                GetDoorLeafCentre(door, handles, at, i);
                if (box[i].valid && g_ZWDoorModelServices.setPivot)
                    g_ZWDoorModelServices.setPivot(h, MakeVec3(box[i].lo.x, box[i].lo.y, 0.0f));
            } else if (box[i].valid) {
                // Revolving: the leaf's offset from the door's centre turns with the leaf.
                const float off = (box[i].lo.x + box[i].hi.x) * 0.5f - door.endCentre.w;
                at = Vec3Add(mid, Vec3Scale(forward, off));
            }
            if (g_ZWDoorModelServices.setPosition) g_ZWDoorModelServices.setPosition(h, at);
            door.leafPositions[i] = {at.x, at.y, at.z, 0.0f};
            if (content) {
                content->orientationA = content->savedOrientationA = {forward.x, forward.y, forward.z, 0.0f};
                content->orientationB = content->savedOrientationB = {up.x, up.y, up.z, 0.0f};
                content->position = content->savedPosition = {at.x, at.y, at.z, 0.0f};
                if (g_ZWDoorModelServices.placeContentModel)
                    g_ZWDoorModelServices.placeContentModel(*this, door.leafContent[i]);
            }
            continue;
        }
        Vec3 target;
        float push = 0.0f;
        if (kind == kZWDoorSinking) {
            const float height = box[i].valid ? box[i].hi.y - box[i].lo.y : 0.0f;
            target = MakeVec3(mid.x, mid.y, mid.z + height * si);  // down into the floor, towards +z
        } else {
            float h2;
            if (kind == kZWDoorStaged) {
                float sp;
                if (i < 2)
                    sp = std::fmax(0.0f, si - 0.4f) * 1.6666666f;
                else if (si < 0.4f)
                    sp = std::fmin(si, 0.2f);
                else
                    sp = std::fmin((si - 0.4f) * 1.6666666f + 0.2f, 1.0f);
                h2 = sp * 1.15f * 0.5f;
            } else if (kind == kZWDoorPushOut) {
                float sp = 0.0f;
                if (i == 0 || i == 3) {
                    sp = si < 0.5f ? 0.0f : (si - 0.5f) * 2.0f;
                } else if (i == 1 || i == 4) {
                    push = std::fmin(5.0f * si, 1.0f);
                    sp = si < 0.5f ? 0.0f : (si - 0.5f) * 2.0f;
                } else {
                    sp = si < 0.2f   ? 0.0f
                         : si < 0.4f ? (si - 0.2f) * 5.0f * 0.15f
                         : si < 0.5f ? 0.15f
                                     : std::fmin((si - 0.5f) * 2.0f + 0.15f, 1.0f);
                }
                sp *= leaves == 3 ? 1.5f : 0.75f;
                h2 = sp * 0.5f;
            } else {
                h2 = si * 1.15f;
                if (leaves > 1) h2 *= 0.5f;
            }
            target = Lerp2(P[u], 0.5f + h2, P[1 - u], 0.5f - h2);
            if (push != 0.0f) {
                Vec3 n = TurnZ(D, 90.0f);
                if (reversePush) n = Vec3Scale(n, -1.0f);
                target = Vec3Add(target, Vec3Scale(n, push * (leaves == 3 ? 4.0f : 3.0f)));
            }
        }
        if (!place) continue;
        if (box[i].valid) {
            const float own = (box[i].lo.x + box[i].hi.x) * 0.5f;
            target = Vec3Add(target, Vec3Scale(D, door.endCentre.w - own));
            if (kind == kZWDoorPushOut) target.z += door.startCentre.w - (box[i].lo.y + box[i].hi.y) * 0.5f;
        }
        Vec3 stored = target;
        if (kind == kZWDoorStaged && i >= 2) {
            stored = mid;
        } else if (box[i].valid) {
            Vec3 toOther = Vec3Sub(P[1 - u], P[u]);
            const float len = std::sqrt(toOther.x * toOther.x + toOther.y * toOther.y + toOther.z * toOther.z);
            if (len > 0.0f) stored = Vec3Add(target, Vec3Scale(toOther, (box[i].hi.x - box[i].lo.x) * 0.5f / len));
        }
        door.leafPositions[i] = {stored.x, stored.y, stored.z, 0.0f};
        if (g_ZWDoorModelServices.setOrientation) g_ZWDoorModelServices.setOrientation(h, D, up);
        if (g_ZWDoorModelServices.setPosition) g_ZWDoorModelServices.setPosition(h, target);
        if (content) {
            const Vec3 centre = box[i].valid ? Vec3Scale(Vec3Add(box[i].lo, box[i].hi), 0.5f) : MakeVec3(0, 0, 0);
            content->savedPosition =
                content->position = {target.x - centre.x, target.y - centre.y, target.z - centre.z, 0.0f};
            if (g_ZWDoorModelServices.placeContentModel)
                g_ZWDoorModelServices.placeContentModel(*this, door.leafContent[i]);
        }
    }

    // 4. State.
    uint32_t state = kZWDoorStateNormal;
    if (door.timedState) {
        state = kZWDoorStateTimed;
        if (door.timer == kZWDoorTimerOff || int32_t(m_doorClockMs - door.timer) >= 0) {
            const uint32_t r = ((NextDoorRandom() & 0xFFFFu) * 300u) >> 16;
            door.timer = m_doorClockMs + 1000u + r;
            state = kZWDoorStateTimedRestart;
        }
    } else {
        if ((flags & kStateFlags) || keepShut)
            state = kZWDoorStateShut;
        else if (busy)
            state = kZWDoorStateBusy;
        if ((flags & 0x10u) && !(flags & (0x8u | 0x100u | 0x800u)) && !keepShut && state == kZWDoorStateShut) {
            for (int i = 0; i < leaves; ++i)
                if (door.opening[i] > 0.0f) state = kZWDoorStateNormal;
        }
    }
    ZWDoorStoreState(door, state);

    // 5. Texture frames of the leaves and the extra models.
    SetDoorFrames(door, int(state), handles);
    for (uint32_t m : {extra0, extra1})
        if (m && (!g_ZWModelServices.isLive || g_ZWModelServices.isLive(m))) SetDoorLeafFrames(int(state), m);

    // 6. The moved leaves are filed again in the region's bounds tree.
    ZWRegion* region = GetRegion(door.region);
    if (region && region->state && region->treeWord && region->items.At(0) == items)
        for (int i = 0; i < leaves; ++i)
            if (!(door.heldMask & (1u << i)) && leafItem[i])
                UpdateObjectInRegionTree(door.region, door.firstRegionItem + i);

    // 7. The placement is done.
    ZWDoorClearFlags(door, kZWDoorPlacementPending);
}

int ZWMap::UpdateDoor(int index) {
    ZWDoor* door = GetDoor(index);
    if (!door) return 0;
    ZWRegion* region = GetRegion(door->region);
    if (!region || region->items.Count() <= 0) return 0;
    UpdateDoorObjects(*door, region->items.At(0), region->items.Count(), 0, 0, 0, 0, 0);
    return 1;
}

int ZWMap::SetDoorTarget(int index, int leaf, float target) {
    ZWDoor* door = GetDoor(index);
    if (!door || leaf < -1 || leaf >= 6) return 0;
    target = target < 0.0f ? 0.0f : target > 1.0f ? 1.0f : target;
    for (int k = 0; k < 6; ++k)
        if (leaf == -1 || leaf == k) door->targetOpening[k] = target;
    return 1;
}

int ZWMap::StepDoors(float ticks) {
    const float total = m_doorStepCarry + (ticks >= 0.0f && ticks <= 3.0f ? ticks : 0.0f);
    const int steps = int(total);
    m_doorStepCarry = total - float(steps);
    int moved = 0;
    for (int k = 0; k < steps; ++k) moved += UpdateDoors();
    return moved;
}

int ZWMap::UpdateDoors() {
    int moved = 0;
    for (int d = 0; d < m_edgeDescs.Count(); ++d) {
        ZWDoor* door = m_edgeDescs.At(d);
        // A speed from the map data that is not positive would walk the openings away from their targets.
        if (!(ZWDoorFlags(*door) & kZWDoorInUse) || !(door->doorParam0 > 0.0f)) continue;
        float before[6];
        for (int k = 0; k < 6; ++k) before[k] = door->opening[k];
        UpdateDoorLeafOpenings(*door);
        bool changed = false;
        for (int k = 0; k < 6; ++k) changed |= before[k] != door->opening[k];
        if (!changed && !door->timedState) continue;
        if (changed) {
            ZWDoorSetFlags(*door, kZWDoorPlacementPending);
            ++moved;
        }
        UpdateDoor(d);
    }
    return moved;
}
