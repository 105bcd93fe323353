#include "gameplay/windows.h"

#include <algorithm>
#include <cmath>

#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/blast_fields.h"
#include "gameplay/damageable_content.h"
#include "gameplay/score_feats.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "physics/body_records.h"
#include "physics/door_bodies.h"
#include "physics/part_breaking.h"
#include "physics/part_hooks.h"
#include "physics/physics_world.h"
#include "render/lighting/effects/glass_panes.h"
#include "script/script_sound.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_powers.h"
#include "world/map.h"

namespace {

constexpr float kShatterShare = 0.075f;
constexpr float kDoorWaterPush = 0.25f;
constexpr int kDoorStateDriven = 8;
// The share of a push that a broken part takes as its impulse in one frame: the bodies' own share of the fields.
constexpr float kBreakImpulseShare = 0.125f;
constexpr float kCueNear = 1000.0f, kCueFar = 4000.0f;
// A glass piece's loss: a hundredth of the water's push on it, at most 1 a check.
constexpr float kPiecePushShare = 0.01f;

bool IsSolidKind(uint32_t kind) { return kind == 1 || kind == 4 || kind == 5 || kind == 6; }

// The door records and their parts as the loaded regions have set them up: the objects follow any change.
int DoorParts(ZWMap& map) {
    int parts = map.GetDoorCount() << 4;
    for (int d = 0; d < map.GetDoorCount(); ++d)
        if (const ZWEdgeDesc* door = map.GetDoor(d)) parts += std::min<int>(int(door->leafCount), 6);
    return parts;
}

// A push length over the asset's strength scale; pushes that are not finite count nothing.
float Scaled(const Vec3& push, float scale) {
    const float d = Vec3Length(push) / scale;
    return std::isfinite(d) && d > 0.0f ? d : 0.0f;
}

void PlayCue(const char* name, const Vec4& at) {
    if (g_PhysicsPartHooks.playCue) g_PhysicsPartHooks.playCue(name, at, kCueNear, kCueFar);
}

// The wall the mesher built for a window's edge (its region's edge models, owner the edge's uid) goes with its pane, so
// the opening shows; the door's own part models are kept. The models hidden.
int OpenWindowWall(ZWMap& map, const ZWEdgeDesc& door, std::vector<uint32_t>& hidden) {
    const ZWEdge* edge = map.GetEdge(door.edge);
    if (!edge) return 0;
    int n = 0;
    for (int r = -1; r < map.GetRegionCount(); ++r) {
        ZWRegion* region = map.GetRegion(r);
        if (!region || (door.region >= 0 && r != door.region)) continue;
        for (int k = 0; k < region->items.Count(); ++k) {
            const ZWRegionItem* item = region->items.At(k);
            const uint32_t kind = item ? item->flags & 0xFu : 0u;
            if (!item || item->value <= 0 || !(kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 8) ||
                item->userWords[kZWRegionItemOwnerUidWord] != edge->uid)
                continue;
            const uint32_t handle = uint32_t(item->value);
            bool part = false;
            for (int leaf = 0; leaf < int(door.leafCount) && !part; ++leaf) part = DoorPartModelHandle(map, door, leaf) == handle;
            if (part || !GetModelInstance(ModelInstanceHandle(handle))) continue;
            SetModelInstanceHidden(ModelInstanceHandle(handle), 1);
            hidden.push_back(handle);
            ++n;
        }
    }
    return n;
}

// The water's push on the window's edge at each of its pieces, the pieces taken into the world by the model's
// matrix.
void SampleGlassPieceForces(ZWMap& map, const ZWEdgeDesc& door, const WindowObject& o, WindowForces& f) {
    const ZWEdge* edge = map.GetEdge(door.edge);
    Matrix4 world;
    if (!edge || o.pieceCount == 0 || !GetModelInstanceMatrix(ModelInstanceHandle(o.model), &world)) return;
    const QenWaterGridManager& water = GetWaterGridManager();
    for (int i = 0; i < std::min(o.pieceCount, kGlassPieces); ++i) {
        const Vec3 p = Vec3TransformPoint(o.pieces[i].point, world);
        Vec4 push;
        if (SampleEdgeForceAtPoint(water, Vec4{p.x, p.y, p.z, 0.0f}, *edge, push)) f.piece[i] = MakeVec3(push.x, push.y, push.z);
    }
}

}  // namespace

int LayOutGlassPieces(WindowObject& o, uint32_t model) {
    o.pieceCount = 0;
    o.piecesModel = model;
    ModelInstanceRecord* r = model ? GetModelInstance(ModelInstanceHandle(model)) : nullptr;
    if (!r || r->vertexCount <= 0) return 0;
    std::vector<FullVertex> v(size_t(r->vertexCount));
    if (!GetModelInstanceVertices(ModelInstanceHandle(model), v.data())) return 0;
    int64_t first = 0, end = int64_t(v.size());
    for (int32_t k = 0; r->modelParts && k < r->partCount; ++k)
        if (r->modelParts[k].glassPane) {
            first = std::max<int64_t>(PartFirstVertex(r->modelParts[k]), 0);
            end = std::min<int64_t>(first + int64_t(PartVertexCount(r->modelParts[k])), int64_t(v.size()));
            break;
        }
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int64_t i = first; i < end; ++i)
        for (int a = 0; a < 3; ++a)
            if (std::isfinite(v[size_t(i)].position[a]))
                lo[a] = std::min(lo[a], v[size_t(i)].position[a]), hi[a] = std::max(hi[a], v[size_t(i)].position[a]);
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return 0;
    // The thinnest axis is the glass's depth: the pieces lie at its middle, over the other two.
    int thin = 0;
    for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] < hi[thin] - lo[thin]) thin = a;
    const int u = (thin + 1) % 3, w = (thin + 2) % 3;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            float p[3];
            p[thin] = 0.5f * (lo[thin] + hi[thin]);
            p[u] = lo[u] + (hi[u] - lo[u]) * (float(i) + 0.5f) / 3.0f;
            p[w] = lo[w] + (hi[w] - lo[w]) * (float(j) + 0.5f) / 3.0f;
            o.pieces[o.pieceCount++] = GlassPiece{MakeVec3(p[0], p[1], p[2]), 1.0f};
        }
    return o.pieceCount;
}

WindowStepResult StepGlassWindow(WindowObject& o, const AssetEdgeBreakValues& asset, const WindowForces& f) {
    WindowStepResult r;
    const bool unbreakable = (asset.assetFlags & kAssetEdgeUnbreakable) != 0;
    const float s = asset.strengthScale > 0.0f ? asset.strengthScale : 1.0f;
    for (const Vec3& push : {f.blast, f.water}) {
        const float d = Scaled(push, s);
        if (d <= 0.0f) continue;
        ++r.cracks;
        o.accumulated += d;
        if (!unbreakable) o.strength -= d;
    }
    // The share of what is left that this check took; a window with no strength left has taken it all.
    const float share = o.strength > 0.0f ? o.accumulated / o.strength : (o.accumulated > 0.0f ? 1.0f : 0.0f);
    o.accumulated = 0.0f;
    if (!unbreakable && share > 0.0f) {
        ++r.cracks;
        o.crack = std::clamp(o.crack + share, 0.0f, 1.0f);
        o.redraw = 1;
        r.crackGrew = 1;
    }
    // Each piece the water pushes cracks and takes strength from the window (an unbreakable one only cracks).
    for (int i = 0; i < std::min(o.pieceCount, kGlassPieces); ++i) {
        const float L = Vec3Length(f.piece[i]);
        if (!std::isfinite(L) || !(L > 0.0f)) continue;
        const float d = std::min(L * kPiecePushShare, 1.0f);
        if (!unbreakable) o.strength -= d;
        if (o.maxStrength > 0.0f) o.pieces[i].health -= d / o.maxStrength;
        o.redraw = 1;
        ++r.cracks;
        r.piecesHit |= 1u << i;
    }
    if (!unbreakable) {
        if (o.strength <= o.maxStrength * kShatterShare && !o.shattered) {
            o.shattered = 1;
            r.shatter = 1;
        }
        if (o.strength <= 0.0f && asset.breakPermission[o.side & 1] == 0.0f) r.breakOut = 1;
    }
    return r;
}

WindowStepResult StepSolidWindow(WindowObject& o, const AssetEdgeBreakValues& asset, const WindowForces& f) {
    WindowStepResult r;
    if (asset.assetFlags & (kAssetEdgeNeverBreaks | kAssetEdgeUnbreakable)) return r;
    const float s = asset.strengthScale > 0.0f ? asset.strengthScale : 1.0f;
    float push = Scaled(f.blast, s);
    const float w = Scaled(f.water, s);
    if (w > kDoorWaterPush) {
        r.driveDoor = 1;
        push += w;
    }
    r.push = push;
    if (push > o.strength && asset.breakPermission[o.side & 1] == 0.0f) r.breakOut = 1;
    return r;
}

BreakableWindows& BreakableWindows::Get() {
    static BreakableWindows s;
    return s;
}

void BreakableWindows::Reset() {
    m_objects.clear();
    m_doorParts = 0;
    ShowHiddenWalls();
}

void BreakableWindows::ShowHiddenWalls() {
    for (uint32_t handle : m_hiddenWalls)
        if (GetModelInstance(ModelInstanceHandle(handle))) SetModelInstanceHidden(ModelInstanceHandle(handle), 0);
    m_hiddenWalls.clear();
}

void BreakableWindows::Rebuild(ZWMap& map) {
    m_objects.clear();
    m_doorParts = DoorParts(map);
    for (int d = 0; d < map.GetDoorCount(); ++d) {
        const ZWEdgeDesc* door = map.GetDoor(d);
        if (!door || (door->kind != kEdgeKindGlassWindow && !IsSolidKind(door->kind))) continue;
        const ZWEdge* edge = map.GetEdge(door->edge);
        AssetEdgeBreakValues v;
        ReadAssetEdgeBreakValues(map, edge ? edge->assetRef : -1, v);
        const int parts = std::min<int>(int(door->leafCount), 6);
        for (int p = 0; p < parts; ++p) {
            WindowObject o;
            o.door = d, o.part = p, o.kind = door->kind;
            o.maxStrength = o.strength = v.strength;
            // No strength given: nothing to weaken (and nothing to divide by).
            o.state = v.strength > 0.0f ? 1 : 0;
            m_objects.push_back(o);
        }
    }
}

void BreakableWindows::PrintCounts() const {
    int active = 0;
    for (const WindowObject& o : m_objects) active += o.state == 1;
    ConsolePrint("Windows: %d of %d window and door parts can break\n", active, Count());
}

int BreakableWindows::BrokenCount() const {
    int n = 0;
    for (const WindowObject& o : m_objects) n += o.broken != 0;
    return n;
}

void BreakableWindows::CheckObject(ZWMap& map, WindowObject& o, const WindowForces& forces, float frameSeconds) {
    ZWEdgeDesc* door = map.GetDoor(o.door);
    const ZWEdge* edge = door ? map.GetEdge(door->edge) : nullptr;
    if (!door || !edge) return;
    AssetEdgeBreakValues asset;
    ReadAssetEdgeBreakValues(map, edge->assetRef, asset);
    Vec4 centre = {}, forward, up;
    if (o.model) DoorPartPlacement(o.model, &centre, &forward, &up);
    const bool glass = o.kind == kEdgeKindGlassWindow;
    WindowStepResult r;
    if (glass) {
        const ModelInstanceRecord* m = o.model ? GetModelInstance(ModelInstanceHandle(o.model)) : nullptr;
        if (m && (m->flags & kModelFlagHidden)) return;
        r = StepGlassWindow(o, asset, forces);
        for (int i = 0; i < r.cracks; ++i) PlayCue("Window Crack", centre);
        if (o.model && (r.crackGrew || r.shatter))
            HitModelGlassPanes(int32_t(o.model), Vec3FromVec4(centre), o.crack, 1.0f, o.shattered);
        // A pushed piece cracks where it is; the glass is redrawn.
        Matrix4 world;
        if (o.model && r.piecesHit && GetModelInstanceMatrix(ModelInstanceHandle(o.model), &world))
            for (int i = 0; i < o.pieceCount; ++i)
                if (r.piecesHit & (1u << i))
                    HitModelGlassPanes(int32_t(o.model), Vec3TransformPoint(o.pieces[i].point, world), o.crack,
                                       std::clamp(o.pieces[i].health, 0.0f, 1.0f), o.shattered);
        if (r.shatter && !r.breakOut) PlayCue("Glass Pane Break", centre);
    } else {
        r = StepSolidWindow(o, asset, forces);
        if (r.driveDoor) ApplyDoorState(*door, o.door, kDoorStateDriven, o.part);
    }
    if (!r.breakOut) return;
    PhysicsBodyRecord* record = o.model ? GetPhysicsBodyByHandle(o.model) : nullptr;
    const Vec3 impulse = Vec3Scale(Vec3Add(forces.blast, forces.water), frameSeconds * kBreakImpulseShare);
    SpawnContentPartBody(record, impulse);
    if (!(door->heldMask & (1u << o.part))) return;  // no body to break out yet: tried again next check
    o.broken = 1;
    ConsolePrint("Windows: %s %d part %d broke out (strength %.0f of %.0f)\n", glass ? "window" : "door", o.door,
                 o.part, double(o.strength), double(o.maxStrength));
    if (glass && forces.blastTouched) QenScore::OnObjectDestroyed(21);
    if (glass)
        if (const int opened = OpenWindowWall(map, *door, m_hiddenWalls))
            ConsolePrint("Windows: window %d leaves an opening in its wall (%d wall models hidden)\n", o.door, opened);
    if (o.kind == kEdgeKindDebrisDoor)
        if (const QenDebrisGroup* g = FindDebrisGroupByUid(map, asset.debrisGroup)) {
            const Vec3 at = Vec3FromVec4(centre);
            const Vec3 along = Vec3IsFiniteNonZero(impulse) ? Vec3Normalise(impulse) : MakeVec3(0, 0, -1);
            SpawnImpactDebris(map, *g, centre, Vec4{along.x, along.y, -along.z, 0}, map.GetRegionAtFocus(at));
        }
}

void BreakableWindows::Update(ZWMap& map, float frameSeconds) {
    if (DoorParts(map) != m_doorParts) {
        Rebuild(map);
        PrintCounts();
    }
    const BlastFieldTable& fields = GetBlastFieldTable();
    for (WindowObject& o : m_objects) {
        if (o.state != 1 || o.broken) continue;
        const ZWEdgeDesc* door = map.GetDoor(o.door);
        if (!door || (door->heldMask & (1u << o.part))) {
            o.broken = door ? 1 : o.broken;  // gone by another path (a push, a sequence)
            continue;
        }
        o.model = (door->flags & kDoorSetUpFlag) ? DoorPartModelHandle(map, *door, o.part) : 0;
        if (!o.model) continue;
        Vec4 centre, forward, up;
        if (!DoorPartPlacement(o.model, &centre, &forward, &up)) continue;
        const Vec3 P = GameToPhysics(Vec3FromVec4(centre));
        WindowForces f;
        const void* id = nullptr;
        // The part stands in its wall: the map's sight ray would meet the wall itself, so no sight test.
        f.blast = SampleBlastFieldsAtPoint(P, fields, kBlastWindows, 0, &id);
        f.blastTouched = id != nullptr || Vec3LengthSquared(f.blast) > 0.0f;
        const Vec4 w = GetWaterPowerSystem().ApplyWaterPowerForce(P, 1.0f, -1, 0, -1, 0);
        f.water = MakeVec3(w.x, w.y, w.z);
        if (o.kind == kEdgeKindGlassWindow) {
            if (o.piecesModel != o.model && LayOutGlassPieces(o, o.model))
                ConsolePrint("Windows: window %d part %d: its glass lies as %d pieces\n", o.door, o.part, o.pieceCount);
            SampleGlassPieceForces(map, *door, o, f);
        }
        CheckObject(map, o, f, frameSeconds);
    }
}

void UpdateBreakableWindowObjects(ZWMap& map, float frameSeconds) { BreakableWindows::Get().Update(map, frameSeconds); }

namespace {

void ResetPlay(void*) { BreakableWindows::Get().Reset(); }

void StartPlay(void*) {
    ZWMap* map = GetPhysicsMap();
    BreakableWindows& w = BreakableWindows::Get();
    if (map) w.Rebuild(*map);
    else w.Reset();
    w.PrintCounts();
}

}  // namespace

void InstallBreakableWindows() {
    RegisterGameFlowStep(kStepsResetPlaySession, ResetPlay, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, StartPlay, nullptr);
    RegisterGameFlowStep(kStepsRespawnAtCheckpoint, StartPlay, nullptr);
}
