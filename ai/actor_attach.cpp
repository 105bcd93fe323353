#include "ai/actor_attach.h"

#include <cmath>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/controller_alert.h"
#include "ai/npc_behaviour_vars.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "character/character_controller.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/physics_lock.h"
#include "platform/physics/phys_body.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {


constexpr ActorGrip kPlayerGrips[] = {{1, "Bip01 L Hand"}, {0, "Bip01 R Hand"}, {4, "BoneUB_01_01"},
                                      {5, "BoneUB_05_01"}, {6, "BoneUB_03_01"}, {7, "Bip01 Head"}};
// Her weapon grip's bone is not in the biped skeleton she is given: it holds at her right hand's bone, and what it
// holds takes the right hand's placement (grip 0's rows of the placement table).
struct GripStandIn {
    int32_t key;
    const char* bone;
    int32_t placementKey;
};
constexpr GripStandIn kPlayerGripStandIns[] = {{4, "Bip01 R Hand", 0}};

// The grip key whose held placement applies at a grip: a stand-in's when the actor's skeleton lacks the grip's own
// bone.
int32_t PlacementKey(const CActor& a, const CharacterController* c, int32_t gripKey) {
    if (a.m_eType != ActorType_Player || !c) return gripKey;
    for (const ActorGrip& g : kPlayerGrips)
        if (g.key == gripKey && c->FindBone(g.bone) >= 0) return gripKey;
    for (const GripStandIn& s : kPlayerGripStandIns)
        if (s.key == gripKey) return s.placementKey;
    return gripKey;
}
constexpr ActorGrip kHumanGrips[] = {{1, "Bip01 L Hand"}, {0, "Bip01 R Hand"}, {2, "Bip01 Head"}, {3, "Bip01 Head"}};
constexpr ActorGrip kPyraGrips[] = {
    {8, "Arm01_Part_03"}, {9, "Arm02_Part_03"}, {10, "Arm03_Part_03"}, {11, "Arm04_Part_03"}};

Vec4 AxisAngle(int axis, float angle) {
    const float s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
    return Vec4{axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c};
}
// a then b: the product that turns by a first.
Vec4 Then(const Vec4& a, const Vec4& b) {
    return Vec4{b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
                b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}
constexpr Vec4 kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

bool Is(const char* name, const char* what) { return name && std::strcmp(name, what) == 0; }
bool IsLongGun(const char* name) { return Is(name, "ShotGun") || Is(name, "assault_riffle") || Is(name, "assault_riffle-new"); }

ZWContent* ContentOfUid(uint32_t uid, int* index) {
    ZWMap* map = GetLiveMap();
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return nullptr;
    const int i = UidTableFind(kUidContent, map->GetCurrentArea(), uid);
    if (i < 0 || i >= map->GetContentCount()) return nullptr;
    if (index) *index = i;
    return map->GetContent(i);
}

// Ragdoll bones by role, in the hit-zone order: the head, the trunk (neck and spine), the pelvis, the limbs.
void AddZone(CActor& a, int32_t bone, float weight) {
    if (bone >= 0 && !a.HasHitZone(bone)) a.SetHitZoneWeight(bone, weight);
}

}  // namespace

int GetActorGrips(int32_t actorType, const ActorGrip** out) {
    switch (actorType) {
        case ActorType_Player: *out = kPlayerGrips; return int(std::size(kPlayerGrips));
        case ActorType_Cindral:
        case ActorType_Incidental:
        case ActorType_Engineer: *out = kHumanGrips; return int(std::size(kHumanGrips));
        case ActorType_Pyra: *out = kPyraGrips; return int(std::size(kPyraGrips));
        default: *out = nullptr; return 0;
    }
}

HeldPlacement GetHeldPlacement(const char* model, int32_t type, int32_t key, int32_t gripStyle) {
    const bool npcGun = type == ActorType_Cindral || type == ActorType_Engineer;
    if (Is(model, kPlayerPistolModel) && type == ActorType_Player && key == 0) return {{0.15f, 0.03f, 0.03f, 0.0f}, kIdentity};
    if (Is(model, kPlayerPistolModel) && type == ActorType_Player && key == 4) return {{}, AxisAngle(0, 1.5f * kPi)};
    if (Is(model, "object_aihandgun") && type == ActorType_Cindral && key == 1)
        return {{0.12f, 0.03f, -0.03f, 0.0f}, AxisAngle(0, 1.5f * kPi)};
    if (Is(model, "object_aihandgun") && type == ActorType_Cindral && key == 0)
        return {{0.12f, 0.03f, 0.03f, 0.0f}, AxisAngle(0, 0.5f * kPi)};
    if (IsLongGun(model) && npcGun && key == 1) return {{0.29f, 0.05f, -0.015f, 0.0f}, kIdentity};
    if (IsLongGun(model) && npcGun && key == 0) return {{0.29f, 0.05f, 0.015f, 0.0f}, kIdentity};
    if (Is(model, "ZEPT") && key == 5) return {{-0.05f, 0.0f, -0.07f, 0.0f}, AxisAngle(0, 0.5f * kPi)};
    if (Is(model, "object_crate-e") && type == ActorType_Pyra) return {{1.0f, 0.0f, 0.0f, 0.0f}, kIdentity};
    const Vec4 headTurn = Then(AxisAngle(1, 0.5f * kPi), AxisAngle(2, kPi));
    if (type == ActorType_Player && key == 7) return {{0.035f, 0.105f, 0.0f, 0.0f}, headTurn};
    if (key == 2) {
        const Vec4 offset = gripStyle == 0   ? Vec4{0.0225f, 0.1425f, 0.0f, 0.0f}
                            : gripStyle == 1 ? Vec4{0.035f, 0.1425f, 0.0f, 0.0f}
                                             : Vec4{0.035f, 0.105f, 0.0f, 0.0f};
        return {offset, Then(headTurn, AxisAngle(0, -0.1f * kPi))};
    }
    if (key == 6) return {{0.05f, 0.0f, 0.06f, 0.0f}, AxisAngle(1, -0.5f * kPi)};
    return {{}, kIdentity};
}

void CActor::SetUpGrips() {
    CharacterController* c = GetCharacter();
    const ActorGrip* grips = nullptr;
    const int n = GetActorGrips(m_eType, &grips);
    if (!c || n == 0) return;
    PhysicsWriteScope lock;
    for (int i = 0; i < n; ++i) {
        int32_t bone = c->FindBone(grips[i].bone);
        if (m_eType == ActorType_Player)
            for (const GripStandIn& s : kPlayerGripStandIns)
                if (bone < 0 && s.key == grips[i].key) bone = c->FindBone(s.bone);
        c->AddGripEntry(grips[i].key, bone);
    }
}

int CActor::AttachBody(int32_t gripKey, uint32_t uid, void* body) {
    if (uid == 0 || uid == 0xFFFFFFFFu || !body) return 0;
    ActorAttachment a{};
    a.m_iGripKey = gripKey;
    a.m_uContent = uid;
    a.m_iGripBone = -1;
    // Kept before the binding is tried, so a grip that refuses it now binds it on a later rebind.
    m_aAttachments.push_back(a);
    const ZWContent* content = ContentOfUid(uid, nullptr);
    // The model name is the content's kind-5 asset's (its cached asset, or the one its reference names).
    const ZWAsset* asset = content ? content->assetCache : nullptr;
    if (!asset && content && GetLiveMap()) asset = GetLiveMap()->GetAssetOfKind(5, content->assetRef);
    const char* model = asset ? asset->name : nullptr;
    CharacterController* c = GetCharacter();
    const HeldPlacement p = GetHeldPlacement(model, m_eType, PlacementKey(*this, c, gripKey), -1);
    if (!c) return 0;
    PhysicsWriteScope lock;
    m_aAttachments.back().m_hHeld = c->AttachHeldBody(gripKey, static_cast<PhysRigidBody*>(body), p.rotation, p.offset);
    return m_aAttachments.back().m_hHeld;
}

int CActor::AttachObject(int32_t gripKey, uint32_t uid) {
    int index = -1;
    ZWContent* content = ContentOfUid(uid, &index);
    PhysRigidBody* body = content ? GetContentRigidBody(index) : nullptr;
    if (!body) return 0;
    const int held = AttachBody(gripKey, uid, body);
    content->flags |= 0x240u | (held ? 1u : 0u);
    // What a hand takes is seen there, though it was put away out of sight.
    if (int32_t(content->modelInstance) >= 1) SetModelInstanceHidden(ModelInstanceHandle(content->modelInstance), 0);
    return held;
}

void CActor::DetachObject(int32_t i) {
    if (i < 0 || size_t(i) >= m_aAttachments.size()) return;
    const ActorAttachment a = m_aAttachments[size_t(i)];
    // The grip lets go: the body takes back the motion it had before it was held.
    if (CharacterController* c = GetCharacter()) {
        PhysicsWriteScope lock;
        c->ReleaseHeldBody(a.m_iGripKey);
    }
    if (ZWContent* content = ContentOfUid(a.m_uContent, nullptr))
        content->flags &= ~(0x240u | (m_eType == ActorType_Player ? 1u : 0u));
    // A record whose content is gone is dropped as well: nothing could bind it again.
    m_aAttachments.erase(m_aAttachments.begin() + i);
}

int CActor::DetachByKey(int32_t key) {
    const int32_t i = FindAttachedObject(key);
    if (i < 0) return 0;
    DetachObject(i);
    return 1;
}

void CActor::RebindAttachments() {
    CharacterController* c = GetCharacter();
    if (!c || m_aAttachments.empty()) return;
    for (ActorAttachment& a : m_aAttachments) {
        if (a.m_hHeld) continue;
        int index = -1;
        if (!ContentOfUid(a.m_uContent, &index)) continue;
        PhysRigidBody* body = GetContentRigidBody(index);
        if (!body) continue;
        const float* m = a.m_afLocalPlacement;
        const Vec4 position{m[12] * 0.01f, m[13] * 0.01f, -m[14] * 0.01f, 0.0f};
        // The rotation of the axis rows (row-major), as a quaternion; rows of zeros (an object attached whole) and
        // rows that are no rotation hold it unturned.
        const float t = m[0] + m[5] + m[10];
        Vec4 q = kIdentity;
        if (m[0] * m[0] + m[5] * m[5] + m[10] * m[10] > 0.0f && t > -0.999f) {
            const float w = 0.5f * std::sqrt(1.0f + t);
            const float k = 0.25f / w;
            q = Vec4{(m[6] - m[9]) * k, (m[8] - m[2]) * k, (m[1] - m[4]) * k, w};
            const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            q = l > 0.0f && std::isfinite(l) ? Vec4{q.x / l, q.y / l, q.z / l, q.w / l} : kIdentity;
        }
        PhysicsWriteScope lock;
        a.m_hHeld = c->AttachHeldBody(a.m_iGripKey, body, q, position);
    }
}

void CActor::BuildHitZones() {
    const CharacterController* c = GetCharacter();
    if (!c || !m_aHitZones.empty()) return;
    if (m_eType == ActorType_Pyra) {
        for (const char* b : {"Ragdoll_Leg_RR_Mid", "Ragdoll_Leg_MR_Mid", "Ragdoll_Leg_RL_Mid", "Ragdoll_Leg_ML_Mid"})
            AddZone(*this, c->FindRagdollBone(b), 0.25f);
        return;
    }
    if (m_eType == ActorType_PyraHead) {
        AddZone(*this, c->FindRagdollBone("Ragdoll_Target_Main01"), 0.1f);
        return;
    }
    if (!IsHumanoid() && m_eType != ActorType_Player) return;
    // The head counts whole, the trunk whole, the pelvis 0.8 and each limb 0.2.
    const CharacterController::RagdollBoneSet& s = c->ragdollBones;
    AddZone(*this, s.head, 1.0f);
    AddZone(*this, s.neck, 1.0f);
    for (int32_t i = 0; i < s.spineCount; ++i) AddZone(*this, s.spine[i], 1.0f);
    AddZone(*this, s.pelvis, 0.8f);
    for (const auto& limb : s.limbs)
        for (int16_t bone : limb) AddZone(*this, bone, 0.2f);
}

bool IsActorZoneAimable(const CActor& a, int32_t zone) {
    const CharacterController* c = a.GetCharacter();
    return c && zone >= 0 && zone < c->GetBoneCount() && a.GetHitZoneWeight(zone) > 0.0f;
}

bool IsActorThreatAtZone(const CActor& a, int32_t zone) {
    if (a.IsDead()) return false;
    const CActor* player = GetActorManager() ? GetActorManager()->GetPlayer() : nullptr;
    // Its controller's view of her where it has one (a controller may treat her its own way), else its type's.
    const BehaviourToGroup b = a.m_pController && player ? a.m_pController->GetBehaviourTo(player)
                                                         : BehaviourBetweenTypes(a.m_eType, ActorType_Player);
    if (b == BehaviourToGroup_Friend) return false;
    return zone < 0 || a.GetHitZoneWeight(zone) > 0.0f;
}

int32_t CActor::FindNearestHitZone(const Vec3& point, float* distance) const {
    const CharacterController* c = GetCharacter();
    if (!c || m_aHitZones.empty()) return -1;
    int32_t best = -1;
    float bestSq = 0.0f;
    for (const HitZone& z : m_aHitZones) {
        Vec4 axis, at;
        c->GetBonePositionAndAxis(z.boneKey, axis, at);  // game axes already
        const float dx = at.x - point.x, dy = at.y - point.y, dz = at.z - point.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (best < 0 || d < bestSq) best = z.boneKey, bestSq = d;
    }
    if (distance) *distance = std::sqrt(bestSq);
    return best;
}

void SetUpActorBody(CActor& a) {
    // A character lent anew holds nothing of the actor's yet: its records bind again.
    for (ActorAttachment& r : a.m_aAttachments) r.m_hHeld = 0;
    a.SetUpGrips();
    a.RebindAttachments();
    a.BuildHitZones();
    a.OnCharacterReady();
    a.BuildInventory();
    // Armed once: a character lent again finds the magazine as the actor left it.
    const bool armed = a.m_iWeaponEntry >= 0 || a.ArmFromInventory();
    if (armed) a.SelectAmmoType(a.m_iAmmoKind);
    const CharacterController* c = a.GetCharacter();
    ConsolePrint("AI: %s (%d) body: %d grips, %d hit zones, %d inventory entries, weapon kind %d, magazine %d of %d\n",
                 a.m_szName, int(a.m_iId), c ? int(c->GripEntryCount()) : 0, int(a.m_aHitZones.size()),
                 int(a.m_aInventory.size()), armed ? int(a.m_iWeaponKind) : 0, int(a.m_iMagazineRounds),
                 int(a.GetMagazineSize()));
}

ZWContent* CActor::GetContentRecord() const {
    ZWMap* map = GetLiveMap();
    if (!map || m_iContentLink < 0 || m_iContentLink >= map->GetContentCount()) return nullptr;
    return map->GetContent(m_iContentLink);
}

const ZWContent* CActor::GetMountedContent() const {
    const ZWContent* c = GetContentRecord();
    if (!c || m_bContentLinkPending != 0 || c->uid == m_uHeldContent || c->uid == m_uHeldContent2) return nullptr;
    for (int32_t i = 0; i < m_iCarriedCount && i < 5; ++i)
        if (c->uid == m_auCarriedContent[i]) return nullptr;
    return c;
}

// The player's code keeps the content in her hand in its own word, not in the link.
bool IsAmmoPickupTarget(const CActor* target) {
    if (!target) return false;
    const ZWContent* held = target->GetContentRecord();
    ZWMap* map = GetLiveMap();
    if (!held && map && target->contentIndex >= 0 && target->contentIndex < map->GetContentCount())
        held = map->GetContent(target->contentIndex);
    return IsAmmoItemPickup(held);
}

int CActor::LinkContent(int32_t contentIndex, bool force) {
    ZWMap* map = GetLiveMap();
    ZWContent* content = map && contentIndex >= 0 && contentIndex < map->GetContentCount() ? map->GetContent(contentIndex)
                                                                                           : nullptr;
    if (!content) return 0;
    if (GetCharacter()) {
        const ZWRegion* region = content->region >= 0 ? map->GetRegion(content->region) : nullptr;
        if (!force && !(region && region->loaded)) return 0;
        const bool device = content->assetCache && Is(content->assetCache->name, "ZEPT");
        const int held = AttachObject(device ? 1 : 0, content->uid);
        if (held) m_iContentLink = contentIndex;
        return held;
    }
    // Nothing to hold it: the link alone.
    m_iContentLink = contentIndex;
    content->flags |= 1u;
    return 1;
}

int32_t CActor::ReleaseContentLink() {
    if (!GetCharacter()) return -1;
    const int32_t old = m_iContentLink;
    if (const ZWContent* content = GetContentRecord()) {
        const int32_t i = FindAttachmentOfUid(content->uid);
        if (i >= 0) DetachObject(i);
    }
    m_iContentLink = -1;
    return old;
}

void CActor::ReleaseContent(int32_t contentIndex) {
    ZWMap* map = GetLiveMap();
    const ZWContent* content = map && contentIndex >= 0 && contentIndex < map->GetContentCount()
                                   ? map->GetContent(contentIndex)
                                   : nullptr;
    if (contentIndex == m_iContentLink && GetCharacter()) {
        ReleaseContentLink();
        return;
    }
    const int32_t i = content ? FindAttachmentOfUid(content->uid) : -1;
    if (i >= 0) DetachObject(i);
}

void ReleaseContentEverywhere(int32_t contentIndex) {
    for (CActor& a : GetActorManager()->Actors()) a.ReleaseContent(contentIndex);
}

// A content record leaves the map (the editor's delete, the rectangle delete, the generated content an edge rebuild
// takes away): every live actor lets go of what it holds of it while its body is still there, drops its references,
// and a link to the table's last record follows that record into the freed index.
void OnMapContentRemoved(uint32_t uid, int32_t index, int32_t last) {
    CActorManager* actors = GetActorManager();
    if (uid != 0 && uid != 0xFFFFFFFFu) {
        for (CActor& a : actors->Actors())
            if (const int32_t i = a.FindAttachmentOfUid(uid); i >= 0) a.DetachObject(i);
        actors->BroadcastContentRemoved(uid, index);
    }
    if (last != index)
        for (CActor& a : actors->Actors())
            if (a.m_iContentLink == last) a.m_iContentLink = index;
}

void InstallActorContentNotices() { QenMapGameHooks.contentRemoved = OnMapContentRemoved; }

void CActor::UpdateCarriedPositions() {
    ZWMap* map = GetLiveMap();
    if (!map) return;
    const Vec4 p{m_vPosition.x, m_vPosition.y, m_vPosition.z, 0.0f};
    auto place = [&](uint32_t uid, bool heldOnly) {
        int index = -1;
        ZWContent* c = ContentOfUid(uid, &index);
        if (!c || index == m_iContentLink || (heldOnly && (c->flags & 0x40u))) return;
        c->position = p;
        map->GetContentRect(c->region, index);
    };
    if (!(m_fMuzzleFlashTime > 0.0f)) place(m_uMuzzleFlashContent, false);
    for (int32_t i = 0; i < m_iCarriedCount && i < 5; ++i) place(m_auCarriedContent[i], false);
    place(m_uHeldContent, true);
    place(m_uHeldContent2, true);
}

void CActor::CheckHeldItemContact() {
    constexpr float kReach = 50.0f, kAhead = 0.5f;
    const ActorSlotEntry* entry = m_pController && m_pController->m_pTargets ? m_pController->m_pTargets->GetCurrent()
                                                                              : nullptr;
    CActor* target = entry ? entry->actor : nullptr;
    const ZWContent* item = target ? GetContentRecord() : nullptr;
    if (!item || !GetContentRigidBody(m_iContentLink) || int32_t(item->modelInstance) < 1) return;
    Vec4 centre{};
    if (!GetModelInstanceCentre(centre, ModelInstanceHandle(item->modelInstance), 1)) return;
    const Vec3 d = Vec3Sub(target->GetPosition(), GetPosition());
    if (Vec3LengthSquared(d) <= 0.0f || Vec3Dot(Vec3Normalise(d), m_vFacing) < kAhead) return;
    float distance = 0.0f;
    if (target->FindNearestRagdollBody(MakeVec3(centre.x, centre.y, centre.z), &distance) >= 0 &&
        distance <= centre.w + kReach)
        target->OnActorContact(this);
}

bool CActor::HasCarriedObject() const {
    return m_iCarriedCount > 0 && m_iCarriedCount <= 5 && ContentOfUid(m_auCarriedContent[m_iCarriedCount - 1], nullptr);
}

float CActor::GetCarriedRange() const {
    if (m_iCarriedCount <= 0 || m_iCarriedCount > 5) return 250.0f;
    const int32_t entry = m_aiCarriedEntry[m_iCarriedCount - 1];
    if (entry < 0 || size_t(entry) >= m_aInventory.size() || !g_ActorItemServices.item) return 250.0f;
    const ItemDef* d = g_ActorItemServices.item(m_aInventory[size_t(entry)].m_iItemDef);
    return d ? float(int32_t(d->words[kItemDefAmmoKindWord])) * 100.0f : 250.0f;
}

void UpdateActorBodies() {
    for (CActor& a : GetActorManager()->Actors()) {
        // The box of the body's bones (the player's shadow view frames it); an actor without a lent character keeps
        // the box its record gave it.
        if (a.GetCharacter()) a.UpdateBounds();
        a.RebindAttachments();
        if (a.GetCharacter() && a.m_bActive) CheckFallIntoWater(a);
        if (a.m_iCarriedCount == 0 && a.m_iCorpseState != 7 && a.m_bInventoryBuilt) a.SpawnCarriedObjects();
        a.UpdateCarriedPositions();
    }
}
