// Placed and stuck devices: the held items the player put into the world and still commands. Sticky devices fired
// from the pistol stick where they strike; devices made of a trigger and modules go off by fuse, proximity or the
// detonate command; shot items blast when their lifetime runs out or on command. The content records keep what the
// map data gives (flags, position, the item pair); what a device does at run time (queued events, arming, lifetime,
// voice, ping, a module's setting, what a stuck device rides on or is held to) is kept here, by content index.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "ai/actors/actor_manager.h"
#include "character/behaviour_utils.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "game/game_ray_cast.h"
#include "player/player_character.h"
#include "player/player_particles.h"
#include "player/player_input.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "physics/body_records.h"
#include "physics/links/attachments.h"
#include "physics/links/joint_links.h"
#include "physics/links/link_system.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_constraints.h"
#include "platform/physics/phys_world.h"
#include "world/streaming/bg_content_queue.h"
#include "world/device_items.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/map_records.h"

namespace fx = player_particles;

namespace {

constexpr uint32_t kFlagStuck = 0x40u;
constexpr uint32_t kFlagGone = 0x1u | 0x4u;
constexpr uint32_t kFlagSpent = 0x1u;  // a shot item that blasted or was removed
constexpr uint32_t kContentHiddenAttribute = 0x4u;
constexpr uint8_t kEventBeep = 0x2, kEventBlast = 0x4, kEventPing = 0x8;
constexpr uint32_t kArmBeep = 0x1, kArmBlast = 0x2;
constexpr float kShotItemReachSquared = 2.5e9f;
constexpr int32_t kComboStickyPing = 23;  // the score kind of the sticky rounds
constexpr int32_t kScoreKindDeviceBlast = 22;  // the score kind a device's blast takes its multiplier from
constexpr float kModuleBlastRadius = 600.0f, kModuleBlastForce = 1.5e7f;

struct DeviceWords {
    uint8_t events = 0;
    uint32_t arming = 0;
    int32_t lifetime = 0;
    int32_t voice = 0;
    int32_t pingIndex = -1;
    float setting = 0.0f;
    bool settingSet = false;
    // What a stuck device rides on by its record: 1 content, 2 a character (by actor slot), 3 a body of a
    // character's ragdoll (rideBody), 0 nothing; its offset from it (game units; for 3 metres in the body's frame).
    int32_t rideKind = 0;
    int32_t rideId = -1;
    int32_t rideBody = -1;
    Vec3 rideOffset{};
    // The fixed constraint holding the device's body to the body of the content it struck (a reference of ours).
    PhysConstraintInstance* hold = nullptr;
    // The character whose grip entry (gripKey) holds the device's body on a bone (by actor handle; -1 none).
    int32_t gripActor = -1;
    int32_t gripKey = 0;
    // Carried by a struck body through the links' body attachments (the device's record follows it).
    bool onBody = false;
};
// Function-local: the player record is a global whose constructor clears these before main.
std::unordered_map<int32_t, DeviceWords>& Words() {
    static std::unordered_map<int32_t, DeviceWords> words;
    return words;
}
std::vector<ParticleHandle>& Pings() {
    static std::vector<ParticleHandle> pings;
    return pings;
}

ZWContent* Content(int32_t index) {
    ZWMap* m = GetLiveMap();
    return m && index >= 0 ? m->GetContent(index) : nullptr;
}
int32_t IndexOfUid(uint32_t uid) {
    ZWMap* m = GetLiveMap();
    return m ? m->FindIndexByUid(kUidContent, uid) : -1;
}
Vec3 PositionOf(const ZWContent& c) { return MakeVec3(c.position.x, c.position.y, c.position.z); }

const ZWContentPair* Pair(const ZWContent& c, int i) {
    return i >= 0 && i < c.fixedPairs.count && c.fixedPairs.data ? &c.fixedPairs.data[i] : nullptr;
}
// A pair's value as a whole number (an index or a uid); -1 for a value that is none (negative, too large, NaN).
int64_t PairNumber(const ZWContentPair& p) {
    return p.value >= 0.0f && p.value < 16777216.0f ? int64_t(p.value) : -1;
}
const ItemDef* DefOf(const ZWContent* c) {
    const ZWContentPair* p = c ? Pair(*c, kContentItemPair) : nullptr;
    if (!p || p->key != kContentItemPairKey || !g_PlayerServices.itemDefinition || PairNumber(*p) < 0) return nullptr;
    return g_PlayerServices.itemDefinition(int32_t(PairNumber(*p)));
}
int32_t ClassOf(const ItemDef* d) { return d ? int32_t(d->words[kItemDefClassWord]) : -1; }
int32_t SubkindOf(const ItemDef* d) { return d ? int32_t(d->words[kItemDefDeviceSubkindWord]) : -1; }
float DefFloat(const ItemDef* d, int word) {
    float f = 0.0f;
    if (d) std::memcpy(&f, &d->words[word], sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

// Lets go of a device's fixed constraint: out of the world if it is still there (its bodies stay as they are).
void DropHold(DeviceWords& w) {
    PhysConstraintInstance* hold = w.hold;
    if (!hold) return;
    w.hold = nullptr;
    PhysicsWriteScope write;
    UnlistUnrecordedConstraint(hold);
    if (PhysWorld* world = hold->World()) world->RemoveConstraint(hold);
    hold->Release();
}

constexpr int32_t kShotItemLayer = 20;  // meets the static world only
constexpr int32_t kBodyDynamic = 1, kBodyKeyframed = 2, kBodyHeld = 3;
constexpr int32_t kGripKeyOfBone = 0x40000000;

BhvRagdollInstance* RagdollOf(const CActor* a) {
    const CharacterController* cc = a ? a->GetCharacter() : nullptr;
    return cc ? cc->GetRagdollInstance() : nullptr;
}
CharacterController* GripperOf(const DeviceWords& w) {
    CActor* a = w.gripActor >= 0 && GetActorManager() ? GetActorManager()->GetActor(w.gripActor) : nullptr;
    return a ? a->GetCharacter() : nullptr;
}
// The character's grip entry still holds the body it was given (a character given back or made anew has let go).
bool GripHolds(const DeviceWords& w, const PhysRigidBody* body) {
    const CharacterController* cc = body ? GripperOf(w) : nullptr;
    const CharacterController::GripEntry* e = cc ? cc->FindGripEntry(w.gripKey) : nullptr;
    return e && e->body == body;
}
// The device's body back in the layer of shot items, in the given motion (falling once a grip let it go).
void SetShotItemBody(const ZWContent& c, PhysRigidBody* body, int32_t motion) {
    if (!body) return;
    SetContentBodyMotion(c.modelInstance, motion);
    PhysicsWriteScope write;
    body->SetCollisionFilterInfo(kShotItemLayer);
    if (PhysWorld* world = body->World()) world->UpdateCollisionFilterOnEntity(body);
}
// Lets go of a device's grip: the entry gives its body back when it still holds it, keyframed on the device's
// record in the layer of shot items (the grip's release leaves it in the layer of things let go).
void DropGrip(DeviceWords& w, int32_t content) {
    if (w.gripActor < 0) return;
    PhysRigidBody* body = GetContentRigidBody(content);
    bool released = false;
    if (GripHolds(w, body)) {
        PhysicsWriteScope write;
        released = GripperOf(w)->ReleaseHeldBody(w.gripKey) != 0;
    }
    if (const ZWContent* c = Content(content); c && released) SetShotItemBody(*c, body, kBodyKeyframed);
    w.gripActor = -1;
    w.gripKey = 0;
}

// Ends a device's attachment to a struck body.
void DropBody(DeviceWords& w, int32_t content) {
    if (!w.onBody) return;
    w.onBody = false;
    if (const ZWContent* c = Content(content)) DetachFromBody(kLinkTableContent, c->uid);
}

// The body a device at rest on a surface struck: a short ray from it back into the surface it faces away from
// (its first axis is the struck surface's normal), past its own body. Null when the ray meets no other body of
// that kind.
constexpr float kStruckBodyReach = 8.0f;
constexpr uint32_t kShotFilter = 11;
PhysRigidBody* StruckBody(const ZWContent& c, int32_t hitKind) {
    Vec3 into = MakeVec3(-c.orientationA.x, -c.orientationA.y, -c.orientationA.z);
    const float length = Vec3Length(into);
    if (!(length > 0.0f)) return nullptr;
    GameRayHit hit{};
    const int found = GameRayCast(PositionOf(c), Vec3Scale(into, 1.0f / length), kStruckBodyReach, kShotFilter, &hit,
                                  GetContentRigidBody(IndexOfUid(c.uid)));
    return found && hit.kind == hitKind ? static_cast<PhysRigidBody*>(hit.object) : nullptr;
}

void ForgetDevice(int32_t content) {
    const auto it = Words().find(content);
    if (it == Words().end()) return;
    DropHold(it->second);
    DropGrip(it->second, content);
    DropBody(it->second, content);
    Words().erase(it);
}
Vec4 Conjugate(const Vec4& q) { return Vec4{-q.x, -q.y, -q.z, q.w}; }

DeviceWords& Words(int32_t content) {
    DeviceWords& w = Words()[content];
    if (!w.settingSet) {
        w.setting = DefFloat(DefOf(Content(content)), kItemDefSettingWord);
        w.settingSet = true;
    }
    return w;
}

// A compound device's part list (content indices, -1 for an empty entry) from its part pairs.
int32_t Parts(const ZWContent& c, int32_t out[kContentPartPairs]) {
    int32_t n = 0;
    for (int i = 0; i < kContentPartPairs; ++i) {
        const ZWContentPair* p = Pair(c, kContentFirstPartPair + i);
        if (p && p->key == kContentPartPairKey)
            out[n++] = PairNumber(*p) < 0 ? -1 : IndexOfUid(uint32_t(PairNumber(*p)));
    }
    return n;
}
void DropPart(ZWContent& c, int32_t part) {
    // The list closes up behind the part taken out.
    int32_t at = -1;
    for (int i = 0; i < kContentPartPairs && at < 0; ++i) {
        const ZWContentPair* p = Pair(c, kContentFirstPartPair + i);
        if (p && p->key == kContentPartPairKey && PairNumber(*p) >= 0 && IndexOfUid(uint32_t(PairNumber(*p))) == part)
            at = i;
    }
    if (at < 0) return;
    for (int i = at; i + 1 < kContentPartPairs; ++i) {
        const ZWContentPair* next = Pair(c, kContentFirstPartPair + i + 1);
        c.SetPair(kContentFirstPartPair + i, next ? next->key : 0, next ? next->value : 0.0f);
    }
    c.SetPair(kContentFirstPartPair + kContentPartPairs - 1, 0, 0.0f);
}

struct Module {
    int32_t content;  // the module's record
    const ItemDef* def;
    int32_t slot;     // -1 for a lone module that is its own device
};
// The device's modules: a lone class-5 module (flag 0x1) is its own, a class-3 device lists its class-5 parts.
int32_t Modules(int32_t device, Module out[kContentPartPairs]) {
    const ZWContent* c = Content(device);
    const ItemDef* d = DefOf(c);
    if (ClassOf(d) == 5) {
        out[0] = {device, d, -1};
        return 1;
    }
    if (ClassOf(d) != 3) return 0;
    int32_t parts[kContentPartPairs];
    const int32_t n = Parts(*c, parts);
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const ItemDef* pd = DefOf(Content(parts[i]));
        if (ClassOf(pd) == 5) out[m++] = {parts[i], pd, i};
    }
    return m;
}
// The device's trigger: a class-4 part, or a lone module (a fuse); -1 none.
int32_t Trigger(int32_t device, int32_t& subkind) {
    const ZWContent* c = Content(device);
    const ItemDef* d = DefOf(c);
    if (ClassOf(d) == 5) {
        subkind = 0;
        return device;
    }
    if (ClassOf(d) == 4) {
        subkind = SubkindOf(d);
        return device;
    }
    if (ClassOf(d) != 3) return -1;
    int32_t parts[kContentPartPairs];
    const int32_t n = Parts(*c, parts);
    for (int32_t i = 0; i < n; ++i) {
        const ItemDef* pd = DefOf(Content(parts[i]));
        if (ClassOf(pd) == 4) {
            subkind = SubkindOf(pd);
            return parts[i];
        }
    }
    return -1;
}
// Every module's companion kinds (a mask of module subkinds) are among the device's parts.
bool IsComplete(int32_t device) {
    Module m[kContentPartPairs];
    const int32_t n = Modules(device, m);
    uint32_t have = 0;
    for (int32_t i = 0; i < n; ++i)
        if (SubkindOf(m[i].def) >= 0 && SubkindOf(m[i].def) < 32) have |= 1u << SubkindOf(m[i].def);
    for (int32_t i = 0; i < n; ++i)
        if ((m[i].def->words[kItemDefDeviceCompanionWord] & ~have) != 0) return false;
    return true;
}

void Hide(int32_t content) {
    if (ZWContent* c = Content(content)) c->attributes |= kContentHiddenAttribute;
}

void SetPlaySets(bool play) {
    InputActionMap& m = g_InputActionMap;
    for (int32_t p : {kSetInGame, kSetQuickSlot, kSetSwim, kSetHKABI})
        if (const int set = PlayerActionSetNumber(p)) m.EnableActionSet(set, play ? 1 : 0);
    if (const int set = PlayerActionSetNumber(kSetRemoteDevice)) {
        m.EnableActionSet(set, play ? 0 : 1);
        FlagActiveActions(set);
    }
}

}  // namespace

void Player::SetItemEquipped(uint32_t uid, bool held) {
    const int32_t index = IndexOfUid(uid);
    ZWContent* c = Content(index);
    if (!c) return;
    int32_t at = -1;
    for (int32_t i = 0; i < heldItems.Count(); ++i)
        if (HeldItemUid(i) == uid) at = i;
    if (held) {
        c->flags |= kContentHeldByPlayer;
        if (at < 0) *static_cast<uint32_t*>(heldItems.AddZeroed(1, sizeof(uint32_t))) = uid;
        return;
    }
    c->flags &= ~kContentHeldByPlayer;
    if (at < 0) return;
    if (ClassOf(DefOf(c)) == 11) {
        DeviceWords& w = Words(index);
        DropHold(w);
        DropGrip(w, index);
        DropBody(w, index);
        fx::StopVoice(w.voice, true);
        if (w.pingIndex >= 0 && size_t(w.pingIndex) < Pings().size()) fx::Stop(Pings()[size_t(w.pingIndex)]);
        w.pingIndex = -1;
    }
    uint32_t* items = static_cast<uint32_t*>(heldItems.At(0, sizeof(uint32_t)));
    for (int32_t i = at; i + 1 < heldItems.Count(); ++i) items[i] = items[i + 1];
    heldItems.SetCount(heldItems.Count() - 1);
}

int32_t Player::StickDevice(int32_t content, int32_t hitKind, int32_t hitId, int32_t bone, bool kind8) {
    (void)bone;  // the body-part key; the grip takes the ragdoll body nearest the device
    ZWContent* c = Content(content);
    if (!c) return -1;
    SetItemEquipped(c->uid, true);
    c->flags |= kFlagStuck;
    DeviceWords& w = Words(content);
    DropHold(w);
    DropGrip(w, content);
    DropBody(w, content);
    w.rideKind = 0;
    w.rideId = -1;
    w.rideBody = -1;
    // Content with a body holds the device's body by a fixed constraint: the device is made dynamic and moves with
    // it, and falls free when that body goes. Content without one carries the device by its record.
    if (hitKind == kGameRayHitContent) {
        PhysRigidBody* own = GetContentRigidBody(content);
        PhysRigidBody* on = hitId != content ? GetContentRigidBody(hitId) : nullptr;
        if (own && on && own != on && own->World() && on->World() == own->World()) {
            SetContentBodyMotion(c->modelInstance, 1);
            PhysicsWriteScope write;
            if (PhysConstraintInstance* fixed = BuildFixed(on, own)) {
                fixed->AddRef();
                w.hold = fixed;
                ListUnrecordedConstraint(fixed);
                ConsolePrint("Player: sticky device %u held to content %d by a fixed constraint\n", unsigned(c->uid),
                             int(hitId));
            }
        }
        if (!w.hold) {
            if (own) SetContentBodyMotion(c->modelInstance, 2);
            if (const ZWContent* onRecord = Content(hitId)) {
                w.rideKind = 1, w.rideId = hitId;
                w.rideOffset = MakeVec3(c->position.x - onRecord->position.x, c->position.y - onRecord->position.y,
                                        c->position.z - onRecord->position.z);
            }
        }
    } else if (hitKind == kGameRayHitCharacter) {
        // A character grips the device's body on the bone of its ragdoll body nearest to the device: a grip entry
        // of its controller, keyed by the bone, drives the body from the bone's pose sample in each of the
        // character's steps. Without a body of its own the device rides on that ragdoll body by its record; a
        // character without a ragdoll carries it by its position.
        if (CActor* a = GetActorManager()->GetActor(hitId)) {
            CharacterController* cc = a->GetCharacter();
            BhvRagdollInstance* r = RagdollOf(a);
            const int32_t nearest = NearestRagdollBody(r, PositionOf(*c));
            PhysRigidBody* own = GetContentRigidBody(content);
            const int32_t bone = own && nearest >= 0 ? cc->AnimationBoneOfRagdollBody(nearest) : -1;
            if (bone >= 0 && bone < cc->GetBoneCount()) {
                const int32_t key = bone | kGripKeyOfBone;
                // The device's place in the bone's frame as the last pose sample has it (physics units).
                const Vec4 p = cc->GetPoseBonePosition(bone, true);
                const Vec4 boneTurn = Conjugate(cc->GetPoseBoneRotation(bone, true));
                SetContentBodyMotion(c->modelInstance, kBodyHeld);
                int held = 0;
                {
                    PhysicsWriteScope write;
                    const PhysTransform t = own->GetTransform();
                    const Vec3 rel = Vec3Sub(t.position, MakeVec3(0.01f * p.x, 0.01f * p.y, 0.01f * p.z));
                    const Vec3 offset = PhysRotate(Conjugate(boneTurn), rel);
                    const Vec4 turn = BhvQuatMul(Conjugate(boneTurn), t.rotation);
                    // Another device on the same bone is let go first: the entry holds one body.
                    if (const CharacterController::GripEntry* e = cc->FindGripEntry(key); e && e->body)
                        cc->ReleaseHeldBody(key);
                    cc->AddGripEntry(key, bone);
                    held = cc->AttachHeldBody(key, own, turn, Vec4{offset.x, offset.y, offset.z, 0.0f});
                }
                if (held) {
                    w.gripActor = hitId, w.gripKey = key;
                    ConsolePrint("Player: sticky device %u gripped by actor %d on bone %d (ragdoll body %d)\n",
                                 unsigned(c->uid), int(a->m_iId), int(bone), int(nearest));
                } else {
                    SetShotItemBody(*c, own, kBodyKeyframed);
                }
            }
            PhysRigidBody* b = w.gripActor < 0 && nearest >= 0 ? r->RigidBody(nearest) : nullptr;
            if (w.gripActor >= 0) {
                // held by the grip
            } else if (b) {
                w.rideKind = 3, w.rideId = hitId, w.rideBody = nearest;
                const PhysTransform t = b->GetTransform();
                w.rideOffset = PhysRotate(Conjugate(t.rotation), Vec3Sub(GameToPhysics(PositionOf(*c)), t.position));
                ConsolePrint("Player: sticky device %u gripped by actor %d's ragdoll body %d\n", unsigned(c->uid),
                             int(a->m_iId), int(nearest));
            } else {
                w.rideKind = 2, w.rideId = hitId;
                w.rideOffset = MakeVec3(c->position.x - a->m_vPosition.x, c->position.y - a->m_vPosition.y,
                                        c->position.z - a->m_vPosition.z);
            }
        }
    }
    // A body of another kind (no content's, no character's, not the static world's: a door's leaf, a link's
    // anchor) carries the device by an attachment of the links: its record follows the body, its keyframed body
    // the record.
    if (hitKind == kGameRayHitOtherBody)
        if (PhysRigidBody* on = StruckBody(*c, hitKind); on && AttachToBody(hitId, on, kLinkTableContent, c->uid)) {
            w.onBody = true;
            if (GetContentRigidBody(content)) SetContentBodyMotion(c->modelInstance, kBodyKeyframed);
            ConsolePrint("Player: sticky device %u attached to the body it struck\n", unsigned(c->uid));
        }
    // A device with a body of its own that struck the static world is held there by its body.
    if (hitKind != kGameRayHitContent && hitKind != kGameRayHitCharacter && !w.onBody)
        if (PhysRigidBody* body = GetContentRigidBody(content)) {
            PhysicsWriteScope write;
            body->SetMotionType(kPhysMotionFixed, 1, 1);
        }
    const ItemDef* d = DefOf(c);
    w.arming = kArmBeep | kArmBlast;
    w.lifetime = int32_t(DefFloat(d, kItemDefLifetimeWord) * 100.0f);
    w.events |= kEventPing;
    c->flags |= kind8 ? kContentFeedsAmmo8 : kContentFeedsAmmo7;
    return 1;
}

void Player::TriggerDevices() {
    sonicRoundsHint.detonateHintDone = 1;
    const Vec3 p = actor ? actor->m_vPosition : MakeVec3(0.0f, 0.0f, 0.0f);
    for (int32_t i = heldItems.Count() - 1; i >= 0; --i) {
        if (i >= heldItems.Count()) continue;
        const int32_t index = IndexOfUid(HeldItemUid(i));
        const ZWContent* c = Content(index);
        if (!c || !IsComplete(index)) continue;
        int32_t subkind = -1;
        if (Trigger(index, subkind) >= 0) {
            if (subkind == 2) DetonateDevice(index);
        } else if (ClassOf(DefOf(c)) == 11) {
            const float dx = c->position.x - p.x, dy = c->position.y - p.y, dz = c->position.z - p.z;
            if (dx * dx + dy * dy + dz * dz < kShotItemReachSquared) TriggerItem(index, 2);
        }
    }
}

void Player::UpdatePlacedDevices(float dt) {
    // 1: the device camera, the camera of the map's active slot (the camera module bound the default id to it),
    // looks out from the device along the look angles, keeping its own up.
    if (deviceEventValue >= 0) {
        ZWMap* map = GetLiveMap();
        auto* camera = map ? static_cast<ZWCameraObject*>(map->GetCameraBySlot(map->m_activeCameraSlot)) : nullptr;
        if (const ZWContent* c = Content(deviceEventValue); c && camera) {
            const Vec3 at = PositionOf(*c);
            camera->SetPosition(at);
            camera->SetTarget(MakeVec3(at.x + std::sin(lookPitch) * std::cos(lookYaw),
                                       at.y + std::sin(lookPitch) * std::sin(lookYaw), at.z + std::cos(lookPitch)));
            const Vec3 up = camera->GetUp();
            const float len = Vec3Length(up);
            if (len > 0.0f) camera->SetUp(Vec3Scale(up, 1.0f / len));
        }
    }
    // 2: fuses burn down; proximity triggers go off when a character comes near.
    for (int32_t i = 0; i < heldItems.Count(); ++i) {
        const int32_t index = IndexOfUid(HeldItemUid(i));
        const ZWContent* c = Content(index);
        if (!c || !IsComplete(index)) continue;
        int32_t subkind = -1;
        const int32_t trigger = Trigger(index, subkind);
        if (trigger < 0) continue;
        DeviceWords& t = Words(trigger);
        const int32_t cls = ClassOf(DefOf(Content(trigger)));
        if (cls == 5 || (cls == 4 && subkind == 0)) {
            t.setting -= dt;
            if (t.setting <= 0.0f) DetonateDevice(index);
        } else if (cls == 4 && (subkind == 1 || subkind == 4 || subkind == 5)) {
            const Vec3 centre = PositionOf(*c);
            for (const CActor& a : GetActorManager()->Actors()) {
                const float dx = a.m_vPosition.x - centre.x, dy = a.m_vPosition.y - centre.y, dz = a.m_vPosition.z - centre.z;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < t.setting) {
                    DetonateDevice(index);
                    break;
                }
            }
        }
    }
}

int32_t HeldDeviceLifetime(int32_t content) {
    const auto it = Words().find(content);
    return it == Words().end() ? 0 : it->second.lifetime;
}

void Player::UpdateHeldItemEvents(float dt) {
    for (int32_t i = 0; i < heldItems.Count(); ++i) {
        const uint32_t uid = HeldItemUid(i);
        const int32_t index = IndexOfUid(uid);
        ZWContent* c = Content(index);
        if (!c) continue;
        DeviceWords& w = Words(index);
        // A stuck device rides on what it struck.
        if (w.rideKind == 1) {
            if (const ZWContent* on = Content(w.rideId))
                c->position = {on->position.x + w.rideOffset.x, on->position.y + w.rideOffset.y,
                               on->position.z + w.rideOffset.z, c->position.w};
        } else if (w.rideKind == 2) {
            if (const CActor* a = GetActorManager()->GetActor(w.rideId))
                c->position = {a->m_vPosition.x + w.rideOffset.x, a->m_vPosition.y + w.rideOffset.y,
                               a->m_vPosition.z + w.rideOffset.z, c->position.w};
        } else if (w.rideKind == 3) {
            BhvRagdollInstance* r = RagdollOf(GetActorManager()->GetActor(w.rideId));
            if (PhysRigidBody* b = r && w.rideBody < r->RigidBodyCount() ? r->RigidBody(w.rideBody) : nullptr) {
                const PhysTransform t = b->GetTransform();
                const Vec3 at = PhysicsToGame(Vec3Add(t.position, PhysRotate(t.rotation, w.rideOffset)));
                c->position = {at.x, at.y, at.z, c->position.w};
            }
        }
        // The body the device was held to went: the constraint left with it and the device's own body falls free.
        if (w.hold && !w.hold->IsInWorld()) {
            DropHold(w);
            ConsolePrint("Player: sticky device %u falls free: the body it was held to is gone\n", unsigned(uid));
        }
        // The body that carried it left the world: the device falls free.
        if (w.onBody && !IsAttachedToBody(kLinkTableContent, uid)) {
            w.onBody = false;
            SetShotItemBody(*c, GetContentRigidBody(index), kBodyDynamic);
            ConsolePrint("Player: sticky device %u falls free: the body it was attached to is gone\n", unsigned(uid));
        }
        // The character that gripped it let go (given back to its pool, made anew): the device falls free.
        if (w.gripActor >= 0) {
            PhysRigidBody* own = GetContentRigidBody(index);
            if (!GripHolds(w, own)) {
                w.gripActor = -1;
                w.gripKey = 0;
                SetShotItemBody(*c, own, kBodyDynamic);
                ConsolePrint("Player: sticky device %u falls free: the character that gripped it let go\n",
                             unsigned(uid));
            }
        }
        if (w.events & kEventPing) {
            w.events &= uint8_t(~kEventPing);
            TriggerItem(index, 3);
        }
        if (w.events & kEventBeep) {
            w.events &= uint8_t(~kEventBeep);
            TriggerItem(index, 1);
        }
        if (w.events & kEventBlast) {
            w.events &= uint8_t(~kEventBlast);
            TriggerItem(index, 2);
            continue;
        }
        if (i >= heldItems.Count() || HeldItemUid(i) != uid) {
            --i;  // the item left the list
            continue;
        }
        if (ClassOf(DefOf(c)) != 11) continue;
        const Vec3 at = PositionOf(*c);
        if (w.pingIndex >= 0 && size_t(w.pingIndex) < Pings().size()) fx::Move(Pings()[size_t(w.pingIndex)], at);
        if (w.voice && g_PlayerServices.setVoicePosition) g_PlayerServices.setVoicePosition(uint32_t(w.voice), at);
        w.lifetime -= int32_t(dt * 100.0f);
        if (w.lifetime < 0) {
            w.lifetime = 0;
            w.events |= kEventBlast;
        }
    }
}

void Player::TriggerItem(int32_t content, int32_t event) {
    ZWContent* c = Content(content);
    if (!c || event < 1 || event > 3) return;
    DeviceWords& w = Words(content);
    if ((event == 1 && !(w.arming & kArmBeep)) || (event == 2 && !(w.arming & kArmBlast))) return;
    const Vec3 at = PositionOf(*c);
    if (event == 1) {
        fx::StopVoice(w.voice, true);
        w.voice = int32_t(fx::Cue("StickyDevice", &at));
    } else if (event == 2) {
        if (!(c->flags & kContentFeedsAmmo8)) {
            const ItemDef* d = DefOf(c);
            if (g_PlayerServices.addExplosion)
                g_PlayerServices.addExplosion(6, at, DefFloat(d, kItemDefBlastRadiusWord) * 100.0f,
                                              DefFloat(d, kItemDefBlastForceWord) * 100.0f, actor);
            if (g_PlayerServices.scoreBlast) g_PlayerServices.scoreBlast(kScoreKindDeviceBlast);
            ++devicesDetonated;
        }
        w.arming &= ~(kArmBeep | kArmBlast);
    } else {
        // The ping is the stuck device's sonic shot: the score's combo event of the sticky rounds.
        if (g_PlayerServices.comboEvent) g_PlayerServices.comboEvent(kComboStickyPing);
        const ParticleHandle h = fx::Start("Sonic_Ping", at, MakeVec3(0.0f, 0.0f, -1.0f));
        fx::Rewind(h, 0x10000u);
        size_t slot = 0;
        while (slot < Pings().size() && Pings()[slot].serial != 0) ++slot;
        if (slot == Pings().size()) Pings().push_back(ParticleHandle{0, 0});
        Pings()[slot] = h.serial != 0 ? h : ParticleHandle{-1, 0};  // a ping that did not start keeps its entry
        w.pingIndex = int32_t(slot);
    }
    if (w.arming == 0) {
        c->flags |= kFlagSpent;
        SetItemEquipped(c->uid, false);
        if (!(c->flags & kContentFeedsAmmo8)) Hide(content);
    }
}

void Player::DetonateDevice(int32_t device) {
    ZWContent* c = Content(device);
    if (!c) return;
    const Vec3 centre = PositionOf(*c);
    Module m[kContentPartPairs];
    const int32_t n = Modules(device, m);
    float multiplier = 1.0f;
    for (int32_t i = 0; i < n; ++i)
        if (SubkindOf(m[i].def) == 6) multiplier = 2.0f;
    uint32_t mask = 0;
    bool exploded = false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t sub = SubkindOf(m[i].def);
        const uint32_t bit = m[i].slot < 0 ? 0x80000000u : 1u << (m[i].slot & 31);
        if (sub == 0 || sub == 11) {
            mask |= bit;
        } else if (sub == 1 || sub == 2) {
            if (g_PlayerServices.addExplosion)
                g_PlayerServices.addExplosion(0, centre, kModuleBlastRadius, kModuleBlastForce * multiplier, nullptr);
            exploded = true;
            mask = 0xFFFFFFFFu;
        } else if (sub == 3 || sub == 4 || sub == 5 || sub == 10) {
            mask |= 0x7FFFFFFFu;
        } else if (sub == 9) {
            // The view goes to the device; the remote device set's trigger sets it off and gives the view back.
            SetPlaySets(false);
            if (ZWMap* map = GetLiveMap()) map->AssignCameraId(map->m_activeCameraSlot, map->m_defaultCameraId);
            deviceEventValue = device;
            mask |= bit;
            break;
        }
    }
    if (exploded) ++devicesDetonated;
    // 3: the parts whose bit is set leave play.
    int32_t parts[kContentPartPairs];
    const int32_t count = Parts(*c, parts);
    int32_t left = count;
    for (int32_t i = 0; i < count; ++i) {
        if (!(mask & (1u << (i & 31)))) continue;
        if (ZWContent* part = Content(parts[i])) part->flags |= kFlagSpent;
        Hide(parts[i]);
        DropPart(*c, parts[i]);
        --left;
    }
    Module rest[kContentPartPairs];
    if (Modules(device, rest) == 0 || (ClassOf(DefOf(c)) == 3 && left == 0)) SetItemEquipped(c->uid, false);
    // 5: the device itself goes.
    if (mask & 0x80000000u) {
        SetItemEquipped(c->uid, false);
        if (deviceEventValue == device) {
            deviceEventValue = -1;
            Use3rdPersonCam(0.0f);
            SetPlaySets(true);
        }
        c->flags = (c->flags | kFlagGone) & ~kFlagStuck;
        Hide(device);
        // Out of the map where it stood (its regions, their items, the content-rectangle cache) and its body out
        // of the world; its record keeps its index, so no later content index moves.
        if (ZWMap* map = GetLiveMap()) {
            if (GetContentRigidBody(device) && c->modelInstance) RetireBodyRecordByHandle(c->modelInstance);
            ScopedLock lock(GetBGContentQueue().Lock());  // the queue's walk files the items it makes
            map->RemoveContentFromMap(device);
        }
    }
}

void Player::TriggerRemoteDevice() {
    const int32_t device = deviceEventValue;
    if (device < 0) return;
    // The camera module is spent: what the device holds goes off with it, and play takes the view again.
    deviceEventValue = -1;
    if (ZWContent* c = Content(device)) {
        Module m[kContentPartPairs];
        const int32_t n = Modules(device, m);
        bool blast = false;
        for (int32_t i = 0; i < n; ++i) blast |= SubkindOf(m[i].def) == 1 || SubkindOf(m[i].def) == 2;
        if (blast) DetonateDevice(device);
        if (Content(device) && (c->flags & kContentHeldByPlayer) && !blast) {
            SetItemEquipped(c->uid, false);
            c->flags = (c->flags | kFlagGone) & ~kFlagStuck;
            Hide(device);
        }
    }
    Use3rdPersonCam(0.0f);
    SetPlaySets(true);
}

void Player::RemoveStuckDevices() {
    RemoveAllPickupSounds();
    for (int32_t i = heldItems.Count() - 1; i >= 0; --i) {
        const int32_t index = IndexOfUid(HeldItemUid(i));
        ZWContent* c = Content(index);
        if (!c || !(c->flags & (kContentFeedsAmmo7 | kContentFeedsAmmo8))) continue;
        DeviceWords& w = Words(index);
        if (w.voice) {
            const Vec3 at = PositionOf(*c);
            const int32_t old = w.voice;
            w.voice = int32_t(fx::Cue("StickyDevice", &at));
            int32_t stop = old;
            fx::StopVoice(stop, true);
        }
        w.arming &= ~(kArmBeep | kArmBlast);
        SetItemEquipped(c->uid, false);
        Hide(index);
    }
}

namespace {

// A shot item the player asked the background queue for, kept by its request id until the queue reports on it.
struct ShotItemRequest {
    Vec4 position;
    int32_t hitKind;
    float a, b;  // the struck object and its body part
    int32_t zero;
    int32_t lifetime;  // ticks
    int32_t shooterId;
    int32_t ammoKind;
    int32_t item;  // the definition's index
};
std::unordered_map<uint32_t, ShotItemRequest>& ShotRequests() {
    static std::unordered_map<uint32_t, ShotItemRequest> requests;
    return requests;
}
// Running request ids: from 1, advanced modulo 0x7FFFFFF.
uint32_t s_shotRequestId = 1;
constexpr uint32_t kShotRequestIdModulus = 0x7FFFFFFu;
constexpr int32_t kShotItemClass = 11;
constexpr uint32_t kShotItemLive = 1;
constexpr int32_t kItemTableBound = 4096;

void ShotItemDone(BGContentRequest* r) {
    const bool made = r->state != kBGNoAsset && r->state != kBGNoVariant && r->state != kBGSpawnFailed &&
                      r->state != kBGCancelled;
    g_Player.ShotItemMade(r->callbackData, made ? 0 : r->state, made ? r->contentUid : -1);
}

}  // namespace

int32_t Player::SpawnShotItem(const Vec3& point, const Vec3& offset, int32_t hitKind, float a, float b,
                              int32_t shooterId, int32_t ammoKind) {
    ZWMap* map = GetLiveMap();
    if (!map || !g_PlayerServices.itemDefinition) return 0;
    int32_t item = -1;
    const ItemDef* d = nullptr;
    for (int32_t i = 0; i < kItemTableBound && !d; ++i) {
        const ItemDef* e = g_PlayerServices.itemDefinition(i);
        if (!e) break;
        if (ClassOf(e) == kShotItemClass) d = e, item = i;
    }
    if (!d) return 0;
    // The definition names its asset by its place in the group's content kind list; the queue asks for the asset.
    const int32_t ref = int32_t(d->words[0]);
    const ZWAssetGroup* group = ref >= 0 ? map->GetAssetGroup(ref >> 16) : nullptr;
    const int index = group ? group->GetAssetIndexOfKind(5, ref & 0xFFFF) : -1;
    if (index < 0) return 0;
    const Vec3 at = Vec3Add(point, offset);
    const int rect = map->FindRectAtFocus(at);
    const int region = rect >= 0 ? map->GetRectRegion(rect) : -1;
    if (region < 0) return 0;
    const float life = DefFloat(d, kItemDefLifetimeWord);
    ShotItemRequest q{};
    q.position = {at.x, at.y, at.z, 0.0f};
    q.hitKind = hitKind, q.a = a, q.b = b, q.zero = 0;
    q.lifetime = life > 0.0f ? int32_t(std::min(life * 100.0f, 2147483520.0f)) : INT32_MAX;
    q.shooterId = shooterId, q.ammoKind = ammoKind, q.item = item;
    Vec3 dir = offset;
    const float len = Vec3Length(dir);
    dir = len > 0.0f ? Vec3Scale(dir, 1.0f / len) : MakeVec3(0.0f, 0.0f, -1.0f);
    Vec3 side, up;
    BuildBasisFromDirection(dir, side, up);
    const uint32_t id = s_shotRequestId;
    const int32_t owner = g_BGContentServices.playerOwnerKey ? g_BGContentServices.playerOwnerKey() : -1;
    BGContentQueue& queue = GetBGContentQueue();
    int ok = 0;
    {
        ScopedLock lock(queue.Lock());
        ok = queue.Add(-1, owner, q.position, Vec4{dir.x, dir.y, dir.z, 0.0f}, Vec4{up.x, up.y, up.z, 0.0f}, region,
                       int32_t((uint32_t(ref) & ~0xFFFFu) | uint32_t(index)), kShotItemLive, kShotItemLayer,
                       ShotItemDone, id, 0);
    }
    if (!ok) return 0;
    ShotRequests()[id] = q;
    s_shotRequestId = (s_shotRequestId + 1) % kShotRequestIdModulus;
    shotSpawnPending = 1;
    ConsolePrint("Player: shot item %u asked of the content queue at (%.0f, %.0f, %.0f), hit kind %d\n", unsigned(id),
                 at.x, at.y, at.z, int(hitKind));
    return 1;
}

void Player::ShotItemMade(uint32_t requestId, int32_t result, int32_t contentUid) {
    const auto found = ShotRequests().find(requestId);
    if (found == ShotRequests().end()) {
        shotSpawnPending = 0;
        return;
    }
    const ShotItemRequest q = found->second;
    ShotRequests().erase(found);
    shotSpawnPending = 0;
    if (result >= kBGNoAsset && result <= kBGCancelled) return;
    ZWMap* map = GetLiveMap();
    const int32_t index = contentUid > 0 ? IndexOfUid(uint32_t(contentUid)) : -1;
    ZWContent* c = Content(index);
    if (!map || !c) return;
    // The made item names its definition as the act's records do, so the device code reads its class and words.
    c->SetPair(kContentItemPair, kContentItemPairKey, float(q.item));
    ForgetDevice(index);
    if (c->modelInstance) {
        ShowQueuedContentModel(*map, index);
        Words(index).lifetime = q.lifetime;
    }
    if (!GetContentRigidBody(index)) return;
    SetContentBodyMotion(c->modelInstance, kBodyKeyframed);
    // The shooter takes the attached item: her actor sticks it to what the shot struck.
    const CActor* shooter = GetActorManager() ? GetActorManager()->FindActorById(q.shooterId) : nullptr;
    if (!shooter || shooter != actor) return;
    StickDevice(index, q.hitKind, int32_t(q.a), int32_t(q.b), q.ammoKind == 8);
    ConsolePrint("Player: sticky device %u made and stuck at (%.0f, %.0f, %.0f)\n", unsigned(c->uid), c->position.x,
                 c->position.y, c->position.z);
}

int32_t PendingShotItemRequests() { return int32_t(ShotRequests().size()); }

void ClearPlayerDeviceWords() {
    for (auto& entry : Words()) DropHold(entry.second);
    Words().clear();
    Pings().clear();
    ShotRequests().clear();
    s_shotRequestId = 1;
}

bool Player::DeviceBlastReach(int32_t content, Vec3& at, float& reach) const {
    const ZWContent* c = Content(content);
    if (!c) return false;
    at = PositionOf(*c);
    reach = 100.0f * DefFloat(DefOf(c), kItemDefBlastRadiusWord) + 50.0f;
    return true;
}
