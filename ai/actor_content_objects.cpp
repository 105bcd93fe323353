#include "ai/actor_content_objects.h"

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "camera/sequence/object_keys.h"
#include "game/game_flow.h"
#include "models/instances/model_parts.h"
#include "physics/body_records.h"
#include "physics/placement.h"
#include "render/lighting/game/game_render_list.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"
#include "world/uid_table.h"

namespace {

constexpr int32_t kClassWeapon = 1;
constexpr uint32_t kHeldByActor = 0x200u;
constexpr uint32_t kNoUid = 0xFFFFFFFFu;
constexpr int kWeaponTries = 7;
constexpr int32_t kContentPriority = 20, kContentLayer = 13;
constexpr int32_t kSecondHeldGrip = 2;

ActorContentCounts s_contentCounts{};

bool IsNone(uint32_t uid) { return uid == 0 || uid == kNoUid; }

const ItemDef* Item(int32_t index) { return g_ActorItemServices.item ? g_ActorItemServices.item(index) : nullptr; }

ZWContent* ContentOf(uint32_t uid, int* index) {
    const int32_t i = ContentIndexOfUid(uid);
    if (index) *index = i;
    return i >= 0 ? GetLiveMap()->GetContent(i) : nullptr;
}

// The queue names an asset by its index in its group; an item names it by its slot in the group's kind-5 list.
int32_t RequestAsset(ZWMap& map, uint32_t itemAsset) {
    const uint32_t slot = itemAsset & 0xFFFFu;
    if (itemAsset > 0x7FFFFFu || slot == 0xFFFFu || slot == 0xFFFEu) return -1;
    const ZWAssetGroup* group = map.GetAssetGroup(int(itemAsset >> 16));
    const int index = group ? group->GetAssetIndexOfKind(5, int(slot)) : -1;
    return index >= 0 ? int32_t((itemAsset & ~0xFFFFu) | uint32_t(index)) : -1;
}

const char* ItemName(int32_t index) {
    const ItemDef* d = Item(index);
    return d ? reinterpret_cast<const char*>(d->words + kItemDefNameWord) : "?";
}

CActor* ActorOfRequest(const BGContentRequest* r) {
    CActorManager* actors = GetActorManager();
    return r && actors ? actors->FindActorById(r->ownerKey) : nullptr;
}

bool Failed(int32_t state) { return state >= kBGNoAsset && state <= kBGCancelled; }

constexpr int32_t kClassSecondHeld = 12;
constexpr uint32_t kRecordSecondHeldFlag = 0x2u;  // bit 1 of the NPC record's state flags
constexpr uint32_t kNoSecondHeldLook = 2;         // the appearance word that gives no second object

// The actor's NPC record, null without a valid index.
const QenCharacterDef* NpcRecordOf(const CActor& a) {
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const int32_t record = a.m_pController ? a.m_pController->m_iNpcRecord : -1;
    return map && record >= 0 && size_t(record) < map->m_npcs.size() ? &map->m_npcs[size_t(record)] : nullptr;
}

bool HoldsSecondObject(const CActor& a) {
    const QenCharacterDef* r = NpcRecordOf(a);
    return r && (r->words[kQenNpcStateFlagsWord] & kRecordSecondHeldFlag) != 0;
}

// The first second-held item of the item table gives an NPC his second object's asset, unless his look has none.
void ChooseSecondHeldObject(CActor& a) {
    const QenCharacterDef* r = NpcRecordOf(a);
    ZWMap* map = GetLiveMap();
    if (!r || !map || r->words[kQenNpcAppearanceWord] == kNoSecondHeldLook || !g_ActorItemServices.findFirstItemOfClass)
        return;
    const ItemDef* d = g_ActorItemServices.findFirstItemOfClass(kClassSecondHeld);
    const int32_t asset = d ? RequestAsset(*map, d->words[0]) : -1;
    if (asset >= 0) a.SetWeaponState(asset);
}

constexpr float kFlashBehindMuzzle = 28.0f;

// The flash object of an actor and its model instance (0 without one).
ZWContent* FlashObject(const CActor& a, int* index, ModelInstanceHandle* model) {
    ZWContent* c = IsNone(a.m_uMuzzleFlashContent) ? nullptr : ContentOf(a.m_uMuzzleFlashContent, index);
    if (model) *model = c && int32_t(c->modelInstance) >= 1 ? ModelInstanceHandle(c->modelInstance) : 0;
    return c;
}

}  // namespace

// The flash object asked for once its effect is known, while the body is no ragdoll, unless already pending.
void RequestMuzzleFlashObject(CActor& a) {
    ZWMap* map = GetLiveMap();
    if (!map || !IsNone(a.m_uMuzzleFlashContent) || a.m_iMuzzleFlashEffect < 0 || a.m_iCorpseState == 7 ||
        a.m_iRegion < 0)
        return;
    BGContentQueue& queue = GetBGContentQueue();
    if (queue.TryGetResult(a.m_iId, OnMuzzleFlashSpawned, a.m_iMuzzleFlashEffect) != 0) return;
    const Vec3 p = a.GetPosition();
    if (queue.AddLocked(a.m_iId, Vec4{p.x, p.y, p.z, 0.0f}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, a.m_iRegion,
                        a.m_iMuzzleFlashEffect, 0, kContentLayer, OnMuzzleFlashSpawned, uint32_t(kContentPriority)))
        ++s_contentCounts.flashRequested;
}

void NoteMuzzleFlashEffect(CActor& a) {
    int32_t reference = -1;
    if (FindMuzzleFlashEffect(reference)) a.m_iMuzzleFlashEffect = reference;
}

bool RequestWeaponContent(int32_t entry, CActor& a) {
    ZWMap* map = GetLiveMap();
    if (!ContentRequestsEnabled || !map || entry < 0 || size_t(entry) >= a.m_aInventory.size()) return false;
    const ItemDef* d = Item(a.m_aInventory[size_t(entry)].m_iItemDef);
    if (!d) return false;
    const int32_t asset = RequestAsset(*map, d->words[0]);
    if (asset < 0 || a.m_iRegion < 0) return false;
    BGContentQueue& queue = GetBGContentQueue();
    if (queue.TryGetResult(a.m_iId, OnHeldContentCreated, asset) != 0) return false;  // pending, or the lock is busy
    const Vec3 p = a.GetPosition();
    const int ok = queue.AddLocked(a.m_iId, Vec4{p.x, p.y, p.z, 0.0f}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, a.m_iRegion,
                                   asset, 1, kContentLayer, OnHeldContentCreated, uint32_t(kContentPriority));
    if (ok) ++s_contentCounts.requested;
    return ok != 0;
}

bool RequestFirstWeapon(CActor& a) {
    const int32_t n = a.CountEntriesOfClass(kClassWeapon);
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t entry = a.FindEntryOfClass(k, kClassWeapon);
        if (a.GetEntryCount(entry) == 0) continue;
        if (!RequestWeaponContent(entry, a)) return false;
        const ItemDef* d = Item(a.m_aInventory[size_t(entry)].m_iItemDef);
        a.m_iPendingWeaponKind = int32_t(d->words[kItemDefWeaponKindWord]);
        a.m_iItemAmmoKind = int32_t(d->words[kItemDefAmmoKindWord]);
        a.m_iWeaponWord = a.m_aInventory[size_t(entry)].m_iItemDef;
        NoteMuzzleFlashEffect(a);
        return true;
    }
    return false;
}

void OnHeldContentCreated(BGContentRequest* r) {
    CActor* a = ActorOfRequest(r);
    if (!a) return;
    if (Failed(r->state)) {
        a->m_iPendingWeaponKind = 0;
        ++s_contentCounts.failed;
        return;
    }
    ZWContent* c = ContentOf(uint32_t(r->contentUid), nullptr);
    if (!c) {
        a->m_iPendingWeaponKind = 0;
        ++s_contentCounts.failed;
        return;
    }
    a->m_uHeldContent = uint32_t(r->contentUid);
    c->flags |= kHeldByActor;
    ++s_contentCounts.created;
    if (a->m_eType == ActorType_Player) return;
    if (a->m_iPendingWeaponKind) a->m_iWeaponKind = a->m_iPendingWeaponKind;
    a->SelectAmmoType(a->m_iItemAmmoKind);
    const bool held = SelectHeldContent(1, *a);
    a->m_iPendingWeaponKind = a->m_iItemAmmoKind = 0;
    ConsolePrint("AI: \"%s\" (%d) holds its weapon \"%s\" (content %d) in the right hand%s\n", a->m_szName, int(a->m_iId),
                 ItemName(a->m_iWeaponWord), int(ContentIndexOfUid(a->m_uHeldContent)), held ? "" : " (not bound yet)");
}

bool SelectHeldContent(int32_t mode, CActor& a) {
    if (mode == a.m_bContentLinkPending) return true;
    uint32_t object = kNoUid;
    if (mode == 1) {
        object = a.m_uHeldContent;
    } else if (mode == 2) {
        if (a.m_iCarriedCount <= 0 || a.m_iCarriedCount > 5) return false;
        object = a.m_auCarriedContent[a.m_iCarriedCount - 1];
    } else if (mode != 0) {
        return false;
    }
    int index = -1;
    if (mode != 0 && (IsNone(object) || !ContentOf(object, &index))) return false;
    a.m_bContentLinkPending = mode;
    ZWMap* map = GetLiveMap();
    if (a.m_iContentLink >= 0 && map) HideContentItem(map, a.m_iContentLink, 0, 0);
    if (index >= 0 && map) ShowContentItem(map, index, 0);
    if (mode == 1) NoteMuzzleFlashEffect(a);
    a.ReleaseContentLink();
    // Empty hands always succeed.
    if (index < 0) return mode == 0;
    return a.LinkContent(index, true) != 0;
}

bool DropHeldWeapon(CActor& a) {
    int index = -1;
    ZWContent* c = IsNone(a.m_uHeldContent) ? nullptr : ContentOf(a.m_uHeldContent, &index);
    if (!c) return false;
    // The grip lets go: the object keeps its body and falls where the hand was.
    if (a.m_iContentLink == index) a.ReleaseContentLink();
    const int32_t attached = a.FindAttachmentOfUid(c->uid);
    if (attached >= 0) a.DetachObject(attached);
    c->flags &= ~kHeldByActor;
    if (a.m_bContentLinkPending == 1) a.m_bContentLinkPending = 0;
    a.m_uHeldContent = kNoUid;
    ++s_contentCounts.dropped;
    const PhysRigidBody* body = GetContentRigidBody(index);
    // The item class its asset names: what the player's item search offers (-1: no pick-up).
    QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const int itemClass = map ? map->GetContentItemClass(index) : -1;
    ConsolePrint("AI: \"%s\" (%d) dropped its weapon \"%s\" as a body (content %d, %s, item class %d) at (%.0f, %.0f, "
                 "%.0f)\n", a.m_szName, int(a.m_iId), ItemName(a.m_iWeaponWord), index, body ? "free body" : "no body",
                 itemClass, double(c->position.x), double(c->position.y), double(c->position.z));
    return true;
}

uint32_t TakeLastCarriedContent(CActor& a) {
    if (a.m_iCarriedCount <= 0 || a.m_iCarriedCount > 5) return kNoUid;
    const uint32_t uid = a.m_auCarriedContent[--a.m_iCarriedCount];
    a.m_auCarriedContent[a.m_iCarriedCount] = 0;
    int index = -1;
    ZWContent* c = IsNone(uid) ? nullptr : ContentOf(uid, &index);
    if (c && a.m_bContentLinkPending && index == a.m_iContentLink) {
        a.m_bContentLinkPending = 0;
        if (ZWMap* map = GetLiveMap()) HideContentItem(map, index, 0, 0);
        a.ReleaseContentLink();
    }
    if (c) c->flags |= kHeldByActor;
    return uid;
}

bool RequestSecondHeldContent(CActor& a) {
    ZWMap* map = GetLiveMap();
    if (!ContentRequestsEnabled || !map || a.m_iWeaponState < 0 || a.m_iCorpseState == 7 || !a.m_bInventoryBuilt ||
        a.m_iRegion < 0 || !IsNone(a.m_uHeldContent2))
        return false;
    BGContentQueue& queue = GetBGContentQueue();
    if (queue.TryGetResult(a.m_iId, OnSecondHeldContentCreated, a.m_iWeaponState) != 0) return false;
    const Vec3 p = a.GetPosition();
    const int ok = queue.AddLocked(a.m_iId, Vec4{p.x, p.y, p.z, 0.0f}, Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, a.m_iRegion,
                                   a.m_iWeaponState, 0, kContentLayer, OnSecondHeldContentCreated,
                                   uint32_t(kContentPriority));
    if (ok) ++s_contentCounts.secondRequested;
    return ok != 0;
}

void OnSecondHeldContentCreated(BGContentRequest* r) {
    CActor* a = ActorOfRequest(r);
    if (!a || Failed(r->state)) return;
    a->m_uHeldContent2 = uint32_t(r->contentUid);
    ++s_contentCounts.secondCreated;
    if (a->m_eType == ActorType_Player) return;
    int index = -1;
    ZWContent* c = ContentOf(a->m_uHeldContent2, &index);
    if (!c) return;
    c->flags |= kHeldByActor;
    if (ZWMap* map = GetLiveMap()) ShowContentItem(map, index, 0);
    a->AttachObject(kSecondHeldGrip, a->m_uHeldContent2);
}

int32_t SubmitLightRigs() {
    CActorManager* actors = GetActorManager();
    if (!actors) return 0;
    int32_t lit = 0;
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) {
        const bool on = a->modelHandle > 0 && a->m_eType != ActorType_PyraHead && !IsNone(a->m_uHeldContent2) &&
                        ContentOf(a->m_uHeldContent2, nullptr);
        if (on != (a->m_LightRig.lights[0].registered != 0)) a->SetLightRigActive(on);
        lit += on ? 1 : 0;
    }
    return lit;
}

void RelinkContent(int32_t k, CActor& a, PhysRigidBody* body) {
    (void)body;  // the grip takes the content's current body when it links again
    if (k < 0) return;
    if (k == a.m_iContentLink) {
        a.ReleaseContentLink();
        a.LinkContent(k, true);
        return;
    }
    int held = -1;
    if (a.m_bContentLinkPending == 1 && !IsNone(a.m_uHeldContent) && ContentOf(a.m_uHeldContent, &held) && held == k) {
        a.ReleaseContentLink();
        a.LinkContent(k, true);
    }
}

void RelinkActorsToContent(int32_t k, PhysRigidBody* body) {
    CActorManager* actors = GetActorManager();
    if (!actors) return;
    for (CActor& a : actors->Actors()) RelinkContent(k, a, body);
}

void ShutdownActorContents(CActor& a) {
    if (a.m_iContentLink >= 0) a.ReleaseContentLink();
    a.m_iContentLink = -1;
    // Each grip lets go of its body before the records go.
    while (!a.m_aAttachments.empty()) a.DetachObject(int32_t(a.m_aAttachments.size()) - 1);
    a.ReleaseMuzzleLight();
    a.ReleaseBubbleEffects();
}

int32_t ReleaseAllContents(CActor& a) {
    a.m_iPendingReaction = -1;
    a.ReleaseCarriedLight();
    a.ReleaseMuzzleLight();
    if (a.m_bContentLinkPending) a.m_bContentLinkPending = 0;
    a.ReleaseContentLink();
    a.FreeAttachments();
    a.SetLightRigActive(false);
    ZWMap* map = GetLiveMap();
    const auto out = [&](uint32_t uid) {
        int index = -1;
        ZWContent* c = IsNone(uid) ? nullptr : ContentOf(uid, &index);
        if (!c) return;
        c->flags &= ~kHeldByActor;
        HideContentItem(map, index, 0, 0);
    };
    out(a.m_uHeldContent);
    for (int32_t i = 0; i < a.m_iCarriedCount && i < 5; ++i) out(a.m_auCarriedContent[i]);
    out(a.m_uMuzzleFlashContent);
    out(a.m_uHeldContent2);
    a.m_iCarriedCount = 0;
    a.m_iLastHitFrame = 0;
    a.m_iPendingWeaponKind = 0;
    a.m_iWeaponKind = 0;
    a.m_bInventoryBuilt = 0;
    a.m_uHeldContent = a.m_uHeldContent2 = a.m_uMuzzleFlashContent = kNoUid;
    a.m_iWeaponState = a.m_iWeaponWord = a.m_iMuzzleFlashEffect = -1;
    return -1;
}

void UpdateWeaponContents(CActor& a) {
    if (!ContentRequestsEnabled || a.IsDead() || !a.GetCharacter()) return;
    // The player's weapon objects are her own; her muzzle effect is the act's, and its flash object is asked for
    // as a soldier's is.
    if (a.m_eType == ActorType_Player) {
        NoteMuzzleFlashEffect(a);
        RequestMuzzleFlashObject(a);
        return;
    }
    if (!a.m_pController) return;
    if (!a.m_bInventoryChanged) a.MarkInventoryChanged();
    // Asked for while no request is pending (the inventory's arming sets the pending kind at the body's set-up).
    if (IsNone(a.m_uHeldContent) && a.m_iCorpseState != 7 && a.m_bInventoryBuilt)
        for (int k = 0; k < kWeaponTries && !RequestFirstWeapon(a); ++k) {
        }
    // A held weapon whose grip lost it (the character was lent again) is taken into the hand again.
    if (!IsNone(a.m_uHeldContent) && a.m_bContentLinkPending == 1 && a.m_iContentLink < 0) {
        a.m_bContentLinkPending = 0;
        SelectHeldContent(1, a);
    }
    // The second object of an NPC whose record gives him one: its asset chosen first, then asked for once.
    if (IsNone(a.m_uHeldContent2) && HoldsSecondObject(a)) {
        if (a.m_iWeaponState < 0) ChooseSecondHeldObject(a);
        else RequestSecondHeldContent(a);
    }
    RequestMuzzleFlashObject(a);
}

bool CActor::SetWeaponState(int32_t asset) {
    if (m_eType != ActorType_Player && !HoldsSecondObject(*this)) return false;
    m_iWeaponState = asset;
    return true;
}

bool FindMuzzleFlashEffect(int32_t& reference) {
    ZWMap* map = GetLiveMap();
    const int32_t found = map ? map->FindAssetByName("Particles", "MuzzleFlash") : -1;
    if (found < 0) return false;
    reference = found;
    return true;
}

void OnMuzzleFlashSpawned(BGContentRequest* r) {
    CActor* a = ActorOfRequest(r);
    if (!a) return;
    if (Failed(r->state)) {
        a->m_iMuzzleFlashEffect = -1;
        ++s_contentCounts.flashFailed;
        return;
    }
    a->m_uMuzzleFlashContent = uint32_t(r->contentUid);
    ++s_contentCounts.flashCreated;
    ConsolePrint("AI: \"%s\" (%d) has its muzzle-flash object (content %d)\n", a->m_szName, int(a->m_iId),
                 int(ContentIndexOfUid(a->m_uMuzzleFlashContent)));
    ModelInstanceHandle model = 0;
    if (ZWContent* c = FlashObject(*a, nullptr, &model)) {
        c->flags |= kHeldByActor;
        if (model) SetModelInstanceHidden(model, 1);
    }
}

bool ShowMuzzleFlashObject(CActor& a, const Vec3& muzzle, const Vec3& aim, const Vec3& side) {
    int index = -1;
    ModelInstanceHandle model = 0;
    ZWContent* c = FlashObject(a, &index, &model);
    if (!c) return false;
    if (model) SetModelInstanceOpacity(model, 1.0f), SetModelInstancePartOpacity(model, -1, 1.0f);
    const Vec3 at = Vec3Sub(muzzle, Vec3Scale(aim, kFlashBehindMuzzle));
    c->position = Vec4{at.x, at.y, at.z, 0.0f};
    // Along the aim, its other axis turned half round about it.
    c->orientationA = Vec4{aim.x, aim.y, aim.z, 0.0f};
    c->orientationB = Vec4{-side.x, -side.y, -side.z, 0.0f};
    // The model goes where its record now stands: nothing else moves an object out of play.
    ApplyContentTransformToModel(c);
    if (ZWMap* map = GetLiveMap()) map->GetContentRect(c->region, index);
    ++s_contentCounts.flashShown;
    return true;
}

void FadeMuzzleFlashObject(CActor& a) {
    int index = -1;
    ModelInstanceHandle model = 0;
    ZWContent* c = FlashObject(a, &index, &model);
    if (!c) return;
    if (!(a.m_fMuzzleFlashTime > 0.0f)) return;
    const float fade = 8.0f * a.m_fMuzzleFlashTime;
    if (model) SetModelInstanceOpacity(model, fade), SetModelInstancePartOpacity(model, -1, fade);
    if (ZWMap* map = GetLiveMap()) map->GetContentRect(c->region, index);
}

void RenderActorContents(CActor& a) {
    ModelInstanceHandle model = 0;
    if (!(a.m_fMuzzleFlashTime > 0.0f) || !FlashObject(a, nullptr, &model) || !model) return;
    // The instance stays hidden in the model table, so the frame's own submission of shown models passes it by:
    // this step alone draws it.
    SubmitGameModel(int32_t(model), 1);
    ++s_contentCounts.flashDrawn;
}

void RenderActorLinkedContent() {
    CActorManager* actors = GetActorManager();
    if (!actors) return;
    LiveActorIterator it;
    for (CActor* a = actors->FirstLiveActor(it); a; a = actors->NextLiveActor(it)) a->Render();
}

const ActorContentCounts& GetActorContentCounts() { return s_contentCounts; }
