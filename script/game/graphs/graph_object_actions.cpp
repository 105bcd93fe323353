// The graph actions on placed things and media: content, doors, proximity, water sources, full-screen
// movies, Flash movies and the robot boss. Rows of owners above scripting (damage, the inventory, the device) go
// to the owners table and give their failure code while its entry is null.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/object_keys.h"
#include "camera/sequence/sequence_game_services.h"
#include "ai/actors/actor_manager.h"
#include "game/security_level.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/links/link_services.h"
#include "physics/part_breaking.h"
#include "physics/physics_lock.h"
#include "physics/placement.h"
#include "platform/physics/phys_body.h"
#include "render/view.h"
#include "script/classes/content_objects.h"
#include "script/game/game_function_owners.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "script/script_value_block.h"
#include "water/source_head_heights.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/regions/door_motion.h"
#include "world/streaming/door_scanners.h"
#include "world/uid_table.h"
#include "world/water_surface.h"

namespace GSActions {

bool InGameView(ZWMap* map, const Vec3& p, float radius) {
    ZWCameraObject* cam = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!cam || !std::isfinite(radius)) return false;
    const float r = std::max(radius, 0.1f);
    const Vec3 d = Vec3Sub(p, cam->GetPosition());
    const float depth = Vec3Dot(d, cam->GetForward(0));
    if (!(depth >= 1.0f)) return false;
    const float t = std::tan(cam->GetFov() * 0.5f);
    const float aspect = CurrentView.aspect > 0.0f ? CurrentView.aspect : 1.0f;
    if (!(t > 0.0f)) return false;
    const float u = Vec3Dot(d, cam->GetUp()) / depth / t;
    const float v = Vec3Dot(d, cam->GetSide()) / depth / t / aspect;
    return r * r > u * u + v * v;
}

namespace {

constexpr uint32_t kContentRemoved = 0x4, kContentDynamic = 0x10, kContentSurfaceOff = 0x20, kContentPhantom = 0x40;

// The asset's physics kind: the low two bits of its flags.
int PhysicsKind(ZWMap* map, ZWContent* c) {
    const ZWAsset* a = GetContentAssetCached(map, c);
    return a ? int(a->flags & 3u) : 0;
}

Vec3 Forward(float direction, float elevation) {
    Vec3 f;
    EulerDegreesToAxes(&f, nullptr, direction, elevation, nullptr);
    return f;
}
Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }
// Game units to the physics world's metres (z up).
Vec3 ToPhysics(const Vec3& v) { return MakeVec3(v.x * 0.01f, v.y * 0.01f, -v.z * 0.01f); }

void PlaceContentItem(ZWMap* map, int index, const Vec3& at) {
    ZWContent* c = map->GetContent(index);
    if (PhysRigidBody* b = GetContentRigidBody(index)) {
        PhysicsWriteScope write;
        b->SetPosition(ToPhysics(at));
    }
    SetContentPosition(c, V4(at));
    ApplyContentTransformToModel(c);
    map->GetContentRect(c->region, index);
}

void SetContentRotation(ZWMap* map, int index, const Vec3& forward, const Vec3& up) {
    ZWContent* c = map->GetContent(index);
    if (PhysRigidBody* b = GetContentRigidBody(index)) {
        Vec4 rotation;
        if (BuildRotationFromAxes(ToPhysics(forward), ToPhysics(up), rotation)) {
            PhysicsWriteScope write;
            b->SetTransform(PhysTransform{b->GetPosition(), rotation});
        }
    }
    SetContentOrientation(V4(forward), V4(up), c);
    ApplyContentTransformToModel(c);
    map->GetContentRect(c->region, index);
}

// Electrified items and the tracked effect each keeps (the links' tracked slots), with the point it started at so
// that a slot handed to another owner since is never stopped.
struct ElectrifiedItem {
    int area, content, slot;
    Vec3 point;
};
ElectrifiedItem s_electrified[kTrackedSoundSlots];
int s_electrifiedCount = 0;

void SetContentElectrified(ZWMap& map, int index, const ZWContent& c, float strength) {
    const int area = map.GetCurrentArea();
    for (int i = 0; i < s_electrifiedCount; ++i) {
        ElectrifiedItem& item = s_electrified[i];
        if (item.area != area || item.content != index) continue;
        Vec3 at, direction;
        if (GetTrackedSound(item.slot, &at, &direction) && at.x == item.point.x && at.y == item.point.y &&
            at.z == item.point.z)
            StopTrackedSound(item.slot);
        item = s_electrified[--s_electrifiedCount];
        break;
    }
    if (strength == 0.0f || s_electrifiedCount == kTrackedSoundSlots) return;
    const Vec3 at = Vec3FromVec4(c.position);
    const int slot = StartTrackedSound(at, MakeVec3(0.0f, 0.0f, 0.0f), c.region, std::fabs(strength), 1);
    if (slot >= 0) s_electrified[s_electrifiedCount++] = {area, index, slot, at};
}

}  // namespace

int ContentWatch(int row, GSElement* e, ZWMap* map) {
    const int index = ContentIndexOf(e, row, 0, map);
    if (index < 0) return kFalse;
    ZWContent* c = map->GetContent(index);
    switch (row) {
    case 195: {  // Submerged: the surface stands at or above the item
        const Vec3 p = Vec3FromVec4(c->position);
        return Bool(std::isfinite(p.z) && QueryWaterHeightAbove(*map, p) <= 0.0f);
    }
    case 196: return kFalse;  // Held
    case 202: return Bool(c->flags & kContentRemoved);
    case 206:  // Is Visible: its model is shown in a loaded region and it passes the view test
        return Bool(!(c->flags & kContentRemoved) && c->modelInstance != 0 &&
                    GetModelInstance(ModelInstanceHandle(c->modelInstance)) &&
                    !IsModelInstanceHidden(ModelInstanceHandle(c->modelInstance)) &&
                    InGameView(map, Vec3FromVec4(c->position), Value(e, row, 2)));
    case 201: return RouteOwner(g_GSActionOwners.frontEndRow, row, e, map, kFalse);  // Security Camera In Use
    case 205:  // Health: content that is not damageable compares 0
        if (!g_GSActionOwners.gameplayRow) return Compare(e, row, 2, 3, 0.0f);
        return g_GSActionOwners.gameplayRow(row, e, map);
    default: return RouteOwner(g_GSActionOwners.gameplayRow, row, e, map, kFalse);  // damage
    }
}

int ContentControl(int row, GSElement* e, ZWMap* map) {
    const int index = ContentIndexOf(e, row, 0, map);
    if (index < 0) return kTrue;
    ZWContent* c = map->GetContent(index);
    const int kind = PhysicsKind(map, c);
    switch (row) {
    case 354:  // Set Phantom
        if (kind == 0 || kind == 1) c->flags |= kContentPhantom;
        if (FindPhysicsBodySlot(c->modelInstance) < 0) SetContentCollisionLayer(index, 0);
        break;
    case 355: SetContentPhysicsState(index, 1); break;  // Set Static
    case 356:  // Set Dynamic
        if (kind == 0 || kind == 1) break;
        c->flags = (c->flags | kContentDynamic) & ~kContentSurfaceOff;
        if (FindPhysicsBodySlot(c->modelInstance) >= 0) SetContentBodyMotion(c->modelInstance, 1);
        else SetContentCollisionLayer(index, 2);
        break;
    case 357: {  // Set Mass: a mass of 0 or less would give the body an infinite inverse mass
        const float m = Value(e, row, 2);
        if (m > 0.0f && std::isfinite(m)) SetContentBodyMass(index, m);
        break;
    }
    case 358: {  // Set Direction
        const float twist = Float(e, row, 2, 2);
        Vec3 f, side;
        EulerDegreesToAxes(&f, &side, Float(e, row, 2, 0), Float(e, row, 2, 1), &twist);
        const Vec3 up = Vec3Cross(side, f);  // the game's up is -z
        if (Vec3IsFinite(f) && Vec3IsFinite(up)) SetContentRotation(map, index, f, up);
        break;
    }
    case 359: case 365: {  // Set Velocity, Set Surface Velocity
        const Vec3 f = Forward(Float(e, row, 2, 0), Float(e, row, 2, 1));
        const Vec3 v = Vec3Scale(f, Value(e, row, 3) * (row == 365 ? 100.0f : 1.0f));
        if (!Vec3IsFinite(v)) break;
        if (row == 365) {
            if (PhysicsBodyRecord* r = GetPhysicsBodyByHandle(c->modelInstance)) r->surfaceVelocity = V4(v);
            break;
        }
        c->storedLinearVelocity = V4(v);
        if (PhysRigidBody* b = GetContentRigidBody(index)) {
            PhysicsWriteScope write;
            b->Activate();
            b->SetLinearVelocity(MakeVec3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f));
        }
        break;
    }
    case 362: {  // Set Position (the content-position marker allowed)
        const uint8_t* at = Field(e, row, 2, 16);
        const Vec3 p = at ? GetVectorParam(map, at) : MakeVec3(0, 0, 0);
        if (at && Vec3IsFinite(p)) PlaceContentItem(map, index, p);
        break;
    }
    case 363: c->flags &= ~kContentSurfaceOff; break;
    case 364: c->flags |= kContentSurfaceOff; break;
    case 370: {  // Set Destroyed: out of the player's hands, then damaged to nothing or hidden
        CActorManager* actors = GetActorManager();
        CActor* player = actors ? actors->GetPlayer() : nullptr;
        if (player && player->contentIndex == index) player->contentIndex = -1;
        if (g_GSActionOwners.gameplayRow) return g_GSActionOwners.gameplayRow(row, e, map);
        HideContentItem(map, index, 0, 0);
        break;
    }
    case 375: {  // Set Hidden: the body goes with the model, and comes back with it
        int32_t hidden = 0;
        if (!ToWord(Value(e, row, 2), &hidden)) break;
        if (hidden) SetContentCollisionLayer(index, 0);
        else GetOrCreateContentBody(index);
        break;
    }
    case 366: {  // Set Electrified: the item's tracked effect at the strength's size, 0 none
        const float strength = Value(e, row, 2);
        if (std::isfinite(strength)) SetContentElectrified(*map, index, *c, strength);
        break;
    }
    case 367: case 369: case 371:  // health, damageable, dropped: gameplay
        return RouteOwner(g_GSActionOwners.gameplayRow, row, e, map, kTrue);
    default: break;
    }
    return kTrue;
}

int DoorWatch(int row, GSElement* e, ZWMap* map) {
    // "ZEPT HighLighted" and "CCTV Selected" ask the device and the security camera.
    if (row != 217 && row != 218) return kFalse;
    const uint32_t uid = uint32_t(Int(e, row, 0));
    if (!map || uid == 0 || uid == 0xFFFFFFFFu || map->FindIndexByUid(kUidEdge, uid) < 0) return kFalse;
    return RouteOwner(g_GSActionOwners.frontEndRow, row, e, map, kFalse);
}

namespace {

constexpr uint32_t kDoorScanner = kZWDoorContextual;  // a door that scans the player before it opens
constexpr uint32_t kDoorFixedState = 0x100u;          // its scanner state never changes
constexpr uint32_t kDoorIndestructible = 0x200u;

// The scan request the door's scanner beam answers: 2 refuses (no scanner door, locked, or a level
// too low), 1 checks access while either region the door joins holds actors.
void TriggerDoorScanner(ZWMap* map, const ZWEdge& edge, ZWDoor& door) {
    CActorManager* actors = GetActorManager();
    if (!actors || !actors->GetPlayer() || (door.flags & kDoorFixedState)) return;
    const bool access = g_SecurityLevel >= int32_t(door.accessLevel);
    if (!(door.flags & kDoorScanner) || (door.flags & (kZWDoorScriptLocked | kZWDoorScripted)) || !access) {
        DoorScanRequest(door) = 2;
        return;
    }
    auto clear = [&](const ZWRect* r) {
        return !r || r->region < 0 ||
               (g_SequenceGameServices.isRegionClearOfActors && g_SequenceGameServices.isRegionClearOfActors(map, r->region));
    };
    if (!clear(edge.rect) || !clear(map->GetRect(edge.neighbourRect))) DoorScanRequest(door) = 1;
}

}  // namespace

int DoorControl(int row, GSElement* e, ZWMap* map) {
    const uint32_t uid = uint32_t(Int(e, row, 0));
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return kTrue;
    const int edgeIndex = map->FindIndexByUid(kUidEdge, uid);
    const ZWEdge* edge = map->GetEdge(edgeIndex);
    ZWDoor* door = edge ? map->GetDoor(edge->doorRecord) : nullptr;
    if (!door) return kTrue;
    switch (row) {
    case 232: {  // Blast: the door's parts break off with the impulse
        const Vec3 f = Forward(Float(e, row, 2, 0), Float(e, row, 2, 1));
        const Vec3 impulse = Vec3Scale(f, Value(e, row, 3));
        if (Vec3IsFinite(impulse) && g_SequenceGameServices.pushContentParts)
            g_SequenceGameServices.pushContentParts(map, edgeIndex, impulse);
        break;
    }
    case 229: {  // Damage: the parts' hit points, unless the door cannot be destroyed
        const float amount = Value(e, row, 2);
        if (std::isfinite(amount) && !(door->flags & kDoorIndestructible)) DamageDoorParts(*map, *door, amount);
        break;
    }
    case 235: TriggerDoorScanner(map, *edge, *door); break;
    default: break;
    }
    return kTrue;
}

int ProximityWatch(int row, GSElement* e, ZWMap* map) {
    // Field 1 names the first character (the light for "Light-Char"), field 2 the other end.
    auto character = [&](int field, Vec3* out) {
        const CActor* a = CharacterActorOf(uint32_t(Int(e, row, field)));
        if (a) *out = a->m_vPosition;
        return a != nullptr;
    };
    Vec3 a, b;
    if (!map) return kFalse;
    switch (row) {
    case 274: {  // Char-Point
        const uint8_t* at = Field(e, row, 2, 16);
        if (!character(1, &a) || !at) return kFalse;
        b = GetVectorParam(map, at);
        break;
    }
    case 275:  // Char-Char
        if (!character(1, &a) || !character(2, &b)) return kFalse;
        break;
    case 276: {  // Char-Object
        const int index = ContentIndexOf(e, row, 2, map);
        if (!character(1, &a) || index < 0) return kFalse;
        b = Vec3FromVec4(map->GetContent(index)->position);
        break;
    }
    case 280: {  // Light-Char
        const ZWLight* l = map->m_lights.At(map->GetCurrentArea(), map->FindIndexByUid(kUidLight, uint32_t(Int(e, row, 1))));
        if (!l || !character(2, &b)) return kFalse;
        a = Vec3FromVec4(l->position);
        break;
    }
    default: return kFalse;
    }
    const float v = Value(e, row, 4);
    return Bool(EvaluateComparison(Int(e, row, 3), Vec3DistanceSquared(a, b), v * v));
}

int WaterControl(int row, GSElement* e, ZWMap* map) {
    // "Set Jolt" reads its values and changes nothing.
    if (row == 306) Value(e, row, 3);
    if ((row != 310 && row != 311) || !map) return kTrue;
    const uint32_t uid = uint32_t(Int(e, row, 0));
    const int index = uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidWaterSource, uid) : -1;
    ZWWaterSource* w = index >= 0 ? map->m_waterSources.At(map->GetCurrentArea(), index) : nullptr;
    if (row == 310) {  // Reset Initial: level markers only
        const float level = Value(e, row, 2);
        if (w && IsWaterLevelMarker(*w) && std::isfinite(level)) SetWaterSourceInitialLevel(*w, level);
        return kTrue;
    }
    // Set Head Height over Time: the height (metres) over the seconds.
    if (w) StartSourceHeadHeightChange(*map, index, Value(e, row, 2) * 100.0f, Value(e, row, 3));
    return kTrue;
}

int FmvControl(int row, GSElement* e, ZWMap* map) {
    (void)map;
    if (row != 334) return kTrue;
    char name[129];
    Text(e, 75, 0, name, sizeof name);
    if (name[0] && g_SequenceGameServices.playFullScreenVideo) g_SequenceGameServices.playFullScreenVideo(name);
    return kTrue;
}

int FlashControl(int row, GSElement* e, ZWMap* map) {
    char movie[129], value[33];
    Text(e, 65, 0, movie, sizeof movie);
    if (row == 300 || row == 301) return RouteOwner(g_GSActionOwners.frontEndRow, row, e, map, kTrue);
    if (row != 297 || !movie[0]) return kTrue;
    Text(e, row, 2, value, sizeof value);
    // A reference or a number is a frame; anything else a label, after the clip path up to its last ".".
    const bool reference = std::isalpha(uint8_t(value[0])) && value[1] == ':';
    bool number = value[0] != 0;
    for (const char* p = value; *p; ++p) number = number && (std::isdigit(uint8_t(*p)) || *p == '.' || *p == '-');
    ScriptValueBlock args;
    args.Clear();
    if (reference || number) {
        const float frame = Value(e, row, 2);
        if (!std::isfinite(frame)) return kTrue;
        args.AddFloat(frame);
        if (g_ScriptGameOwners.movies.queue) g_ScriptGameOwners.movies.queue(movie, "", "gotoAndStop", "f", &args);
        return kTrue;
    }
    char* dot = std::strrchr(value, '.');
    const char* label = dot ? dot + 1 : value;
    if (dot) *dot = 0;
    const char* path = dot ? value : "";
    args.AddString(label);
    if (g_ScriptGameOwners.movies.queue) g_ScriptGameOwners.movies.queue(movie, path, "gotoAndStop", "s", &args);
    if (std::strcmp(path, "Tutorial") == 0) g_GSTutorialFlag = std::strcmp(label, "Off") != 0 ? 1 : 0;
    return kTrue;
}

int PyraWatch(int row, GSElement* e, ZWMap* map) { return PyraBossRow(row, e, map); }

int PyraControl(int row, GSElement* e, ZWMap* map) { return PyraBossRow(row, e, map); }

}  // namespace GSActions

int GSActions::ContentIndexOf(const GSElement* e, int row, int field, ZWMap* map) {
    const uint32_t uid = uint32_t(Int(e, row, field));
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return -1;
    const int index = map->FindIndexByUid(kUidContent, uid);
    return map->GetContent(index) ? index : -1;
}
