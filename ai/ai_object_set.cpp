#include "ai/ai_object_set.h"

#include <atomic>

#include "ai/actors/actor.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_geometry.h"
#include "app/core/console.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/water_surface.h"

AIObjectSetSources g_AIObjectSetSources = {};

namespace {
std::atomic<int> s_droppedTotal{0};

// The water surface height at a point of the live map (0 without a map).
float WaterAt(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    return map ? QueryWaterSurfaceHeight(*map, p) : 0.0f;
}
int RegionAt(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    const int rect = map ? map->FindRectAtPoint(p, map->m_defaultRangeLow, map->m_defaultRangeHigh) : -1;
    return rect < 0 ? -1 : map->GetRectRegion(rect);
}
}  // namespace

int AIObjectSetDroppedTotal() { return s_droppedTotal.load(); }
void ResetAIObjectSetDroppedTotal() { s_droppedTotal.store(0); }

void AIObjectSet::Init(CActor* owner, CTeamManager* team) {
    AITeamMeshView view;
    if (!g_AIObjectSetSources.describeTeamMesh || !g_AIObjectSetSources.describeTeamMesh(team, view)) view = {};
    Init(owner, team, view);
}

void AIObjectSet::Init(CActor* owner, CTeamManager* team, const AITeamMeshView& view) {
    Release();
    m_pOwner = owner;
    m_pTeam = team;
    m_iDroppedDoors = m_iDroppedRegions = 0;
    m_aObjects.reserve(32);
    for (const AIMeshDoorEdge& e : view.doors) {
        if (m_iDoors >= kAIObjectSetDoors) {
            ++m_iDroppedDoors;
            continue;
        }
        if (!AIAcceptFinite("AIObjectSet::Init", e.midpoint) || !AIAcceptFinite("AIObjectSet::Init", e.normal)) {
            ++m_iDroppedDoors;
            continue;
        }
        auto* d = new AIDoorRecord{};
        d->edgeIndex = e.edgeIndex;
        d->doorFlag = uint8_t((e.doorFlags >> 3) & 1u);
        d->opening = e.opening;
        d->secondOpening = e.contentKind == 1 ? e.secondOpening : 0.0f;
        m_aDoorGeometry[m_iDoors] = DoorGeometry{e.midpoint, e.normal, e.region};
        m_apDoors[m_iDoors] = d;
        MeasureDoor(m_iDoors++);
    }
    for (const AIMeshRegion& r : view.regions) {
        if (m_iRegions >= kAIObjectSetRegions) {
            ++m_iDroppedRegions;
            continue;
        }
        auto* rec = new AIRegionRecord{};
        rec->regionIndex = r.region;
        rec->waterValue = GetRegionWaterHeight(GetWaterGridManager(), r.region);
        rec->waterFlow = GetRegionWaterFlow(GetWaterGridManager(), r.region);
        rec->word = 0;
        m_apRegions[m_iRegions++] = rec;
        for (const AIMeshRect& rect : r.rects) Append(rect.content, rect.position.x, rect.position.y, rect.position.z, rect.position.w);
    }
    if (m_iDroppedDoors || m_iDroppedRegions) {
        s_droppedTotal.fetch_add(m_iDroppedDoors + m_iDroppedRegions);
        ConsolePrint("AI: known-object set of actor %d: %d door edges and %d regions beyond the tables (%d, %d) dropped\n",
                     owner ? owner->m_iId : -1, m_iDroppedDoors, m_iDroppedRegions, kAIObjectSetDoors,
                     kAIObjectSetRegions);
    }
}

void AIObjectSet::Release() {
    for (int i = 0; i < kAIObjectSetDoors; ++i) {
        delete m_apDoors[i];
        m_apDoors[i] = nullptr;
    }
    for (int i = 0; i < kAIObjectSetRegions; ++i) {
        delete m_apRegions[i];
        m_apRegions[i] = nullptr;
    }
    m_iDoors = m_iRegions = 0;
    std::vector<AIObjectRecord>().swap(m_aObjects);
}

bool AIObjectSet::AddDeadBody(CActor* actor) {
    if (!actor) return false;
    if (actor->m_eType == ActorType_Player && PlayerInvulnerable) return false;
    if (actor->m_fHealth > 0.0f || KnowsDeadBody(actor)) return false;
    for (CActor*& slot : m_apDeadBodies)
        if (!slot) {
            slot = actor;
            return true;
        }
    return false;
}

bool AIObjectSet::KnowsDeadBody(const CActor* actor) const {
    if (!actor) return false;
    for (const CActor* slot : m_apDeadBodies)
        if (slot == actor) return true;
    return false;
}

void AIObjectSet::ForgetDeadBody(const CActor* actor) {
    if (!actor) return;
    for (CActor*& slot : m_apDeadBodies)
        if (slot == actor) {
            slot = nullptr;
            return;
        }
}

bool AIObjectSet::Contains(int content) const {
    for (const AIObjectRecord& r : m_aObjects)
        if (r.content == content) return true;
    return false;
}

void AIObjectSet::NoteSeen(int content) {
    for (AIObjectRecord& r : m_aObjects)
        if (r.content == content) {
            r.seen = 1;
            return;
        }
}

void AIObjectSet::NoteContact(int content, float x, float y, float z, float w) {
    for (AIObjectRecord& r : m_aObjects)
        if (r.content == content) {
            r.position = Vec3{x, y, z, w};
            r.contactCounter = 5;
            return;
        }
}

void AIObjectSet::Remove(int content) {
    for (size_t i = 0; i < m_aObjects.size(); ++i)
        if (m_aObjects[i].content == content) {
            m_aObjects.erase(m_aObjects.begin() + std::ptrdiff_t(i));
            return;
        }
}

void AIObjectSet::Append(int content, float x, float y, float z, float w) {
    m_aObjects.push_back(AIObjectRecord{content, Vec3{x, y, z, w}, 0, 0, 0});
}

int AIObjectSet::FindNearFlagged(float x, float y, float z) const {
    const Vec3 p = MakeVec3(x, y, z);
    for (const AIObjectRecord& r : m_aObjects)
        if (r.flag && Vec3DistanceSquared(MakeVec3(r.position.x, r.position.y, r.position.z), p) < 500.0f * 500.0f)
            return r.content;
    return 0;
}

void AIObjectSet::MeasureDoor(int i) {
    if (i < 0 || i >= m_iDoors || !m_apDoors[i]) return;
    const DoorGeometry& g = m_aDoorGeometry[i];
    const Vec3 a = Vec3Add(g.midpoint, Vec3Scale(g.normal, 50.0f)), b = Vec3Sub(g.midpoint, Vec3Scale(g.normal, 50.0f));
    const bool aOwn = RegionAt(a) == g.region;
    m_apDoors[i]->ownSideWater = WaterAt(aOwn ? a : b);
    m_apDoors[i]->otherSideWater = WaterAt(aOwn ? b : a);
}

bool AIObjectSet::DoorWaterHeight(int i, int region, float& out) const {
    if (!m_pTeam) return false;
    if (i < 0 || i >= m_iDoors || !m_apDoors[i]) return false;
    const DoorGeometry& g = m_aDoorGeometry[i];
    const Vec3 a = Vec3Add(g.midpoint, Vec3Scale(g.normal, 50.0f)), b = Vec3Sub(g.midpoint, Vec3Scale(g.normal, 50.0f));
    if (RegionAt(a) == region) out = WaterAt(a);
    else if (RegionAt(b) == region) out = WaterAt(b);
    else return false;
    return true;
}

void AIObjectSet::DrawDebug() const {
    for (int i = 0; i < m_iDoors; ++i) {
        const DoorGeometry& g = m_aDoorGeometry[i];
        DrawDebugCircle(g.midpoint, 25.0f, m_apDoors[i] && m_apDoors[i]->doorFlag ? 0xFFFF8000u : 0xFF00C0FFu);
    }
    for (const AIObjectRecord& r : m_aObjects)
        DrawDebugCircle(MakeVec3(r.position.x, r.position.y, r.position.z), r.seen ? 15.0f : 8.0f,
                        r.flag ? 0xFFFF00FFu : 0xFF80FF80u);
}
