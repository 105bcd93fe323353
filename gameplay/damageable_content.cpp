#include "gameplay/damageable_content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/actors/actor.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "app/core/world_axes.h"
#include "camera/sequence/object_keys.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/cartridge_debris.h"
#include "gameplay/explosion_manager.h"
#include "gameplay/fires.h"
#include "gameplay/score_events.h"
#include "gameplay/score_feats.h"
#include "gameplay/windows.h"
#include "models/content_models.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/door_bodies.h"
#include "physics/part_hooks.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/trip_mines.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "render/lighting/game/game_render_list.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/region_services.h"
#include "world/sections/word_stream.h"
#include "world/streaming/bg_content_queue.h"
#include "world/streaming/content_kinds.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kContentNoDamage = 0x8;  // content flag word bit 3
constexpr uint32_t kAssetBlastOverride = 0x20000u, kAssetSmallBlast = 0x2000000u;
constexpr int kMaxDebrisPieces = 32;
// The entry flags of a thrown grenade's item: thrown by hand, or fired from a launcher.
constexpr uint32_t kThrownByHand = 0x02u, kThrownByLauncher = 0x10u;
constexpr uint32_t kMaxDebrisSpawn = 64;

float F(uint32_t w) { return WordAsFloat(w); }


// A game vector into the item's own frame (axes forward, up and their cross product) and back.
struct Frame {
    Vec4 origin, a, b, c;
};
Frame ContentFrame(const ZWContent& c) {
    const Vec4& a = c.orientationA;
    const Vec4& b = c.orientationB;
    Vec4 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
    return {c.position, a, b, n};
}
Vec4 ToLocal(const Frame& f, const Vec4& v, float w) {
    const Vec4 d = {v.x - f.origin.x * w, v.y - f.origin.y * w, v.z - f.origin.z * w, 0};
    auto dot = [&](const Vec4& axis) { return d.x * axis.x + d.y * axis.y + d.z * axis.z; };
    return {dot(f.a), dot(f.b), dot(f.c), w};
}
Vec4 ToWorld(const Frame& f, const Vec4& v, float w) {
    return {f.a.x * v.x + f.b.x * v.y + f.c.x * v.z + f.origin.x * w,
            f.a.y * v.x + f.b.y * v.y + f.c.y * v.z + f.origin.y * w,
            f.a.z * v.x + f.b.z * v.y + f.c.z * v.z + f.origin.z * w, w};
}

// The item's reach: half the diagonal of its asset's model extents, 100 without a model.
float ContentRadius(const ZWAsset* asset) {
    if (!asset || (asset->size[0] == 0.0f && asset->size[1] == 0.0f && asset->size[2] == 0.0f)) return 100.0f;
    return 0.5f * std::sqrt(asset->size[0] * asset->size[0] + asset->size[1] * asset->size[1] +
                            asset->size[2] * asset->size[2]);
}

// The drop object: queued for the background content queue where the destroyed item stood; once made it is told
// to the console.
constexpr uint32_t kNoDropAsset = 0xFFFFFFFFu;
constexpr uint32_t kDropOwnerBit = 0x40000000u;
constexpr int32_t kDropCollisionLayer = 20;

void DropObjectDone(BGContentRequest* r) {
    if (r && r->state == kBGPlaced)
        ConsolePrint("Damageable: content %d's drop object is in play (uid %d)\n", int(uint32_t(r->ownerKey) & ~kDropOwnerBit),
                     int(r->contentUid));
}

// The drop asset counts in the group's content kind list, as an item's asset reference does.
int QueueDropObject(ZWMap& map, int32_t content, const ZWContent& c) {
    const uint32_t ref = c.words1[0], slot = ref & 0xFFFFu;
    if (ref > 0x7FFFFFu || slot >= 0xFFFEu) return 0;
    const ZWAssetGroup* group = map.GetAssetGroup(int(ref >> 16));
    const int index = group ? group->GetAssetIndexOfKind(5, int(slot)) : -1;
    if (index < 0) return 0;
    int32_t region = c.region;
    if (region < 0) {
        const int rect = map.FindRectAtFocus(Vec3FromVec4(c.position));
        region = rect >= 0 ? map.GetRectRegion(rect) : -1;
    }
    if (region < 0) return 0;
    return GetBGContentQueue().AddLocked(int32_t(uint32_t(content) | kDropOwnerBit), c.position, c.orientationA,
                                         c.orientationB, region, int32_t((ref & ~0xFFFFu) | uint32_t(index)), 1,
                                         kDropCollisionLayer, DropObjectDone, 0);
}

}  // namespace

void TakeContentOutOfPlay(ZWMap& map, int32_t content) {
    ZWContent* item = map.GetContent(content);
    if (!item) return;
    if (item->modelInstance) RetireBodyRecordByHandle(item->modelInstance);
    HideContentItem(&map, content, 0, 1);
}

// ---- DamageableContent ----

DamageableContent& DamageableContent::Get() {
    static DamageableContent s;
    return s;
}

int DamageableContent::FindIndex(int32_t content) const {
    auto it = m_index.find(content);
    return it == m_index.end() ? -1 : it->second;
}

const DamageEntry* DamageableContent::Entry(int32_t content) const {
    const int i = FindIndex(content);
    return i < 0 ? nullptr : &m_entries[size_t(i)];
}

float DamageableContent::GetHealth(int32_t content) const {
    const DamageEntry* e = Entry(content);
    return e ? e->health : 0.0f;
}

int32_t DamageableContent::FindNearestActive(ZWMap& map, const Vec3& point, float radius, Vec3* position) const {
    if (!Vec3IsFinite(point)) return -1;
    int32_t best = -1;
    float bestSq = radius * radius;
    for (const DamageEntry& e : m_entries) {
        if (!IsKindBlocking(e.damageType) || !(e.health > 0.0f) || e.content >= map.GetContentCount()) continue;
        const ZWContent* c = e.content >= 0 ? map.GetContent(e.content) : nullptr;
        if (!c) continue;
        const Vec3 at = MakeVec3(c->position.x, c->position.y, c->position.z);
        const float sq = Vec3DistanceSquared(at, point);
        if (sq > bestSq) continue;
        bestSq = sq, best = e.content;
        if (position) *position = at;
    }
    return best;
}

void DamageableContent::SetHealth(int32_t content, float health) {
    const int i = FindIndex(content);
    if (i < 0 || !std::isfinite(health)) return;
    DamageEntry& e = m_entries[size_t(i)];
    if (health > e.health) {
        e.health = health;
        return;
    }
    DamageHit hit;
    hit.kind = kDamageKindSetHealth;
    ApplyDamage(hit, content, e.health - health, nullptr);
}

void DamageableContent::ApplyDamage(const DamageHit& hit, int32_t content, float amount, CActor* source) {
    if (!std::isfinite(amount)) return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // A health change is queued with the damage but is no damage: the watches never see it.
    auto& pairs = m_pairs[m_currentPairs];
    const std::pair<int32_t, int32_t> pair{content, hit.kind};
    if (hit.kind != kDamageKindSetHealth && std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
        pairs.push_back(pair);
    Event ev{hit, content, source, amount};
    for (Chain& c : m_queue)
        if (c.content == content) {
            c.events.push_back(ev);
            return;
        }
    m_queue.push_back({content, {ev}});
}

int32_t DamageableContent::QueuedCount() const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    size_t n = 0;
    for (const Chain& c : m_queue) n += c.events.size();
    return int32_t(n);
}

float DamageableContent::QueuedDamage(int32_t content) const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    float sum = 0.0f;
    for (const Chain& c : m_queue)
        if (c.content == content)
            for (const Event& ev : c.events) sum += ev.amount;
    return sum;
}

bool DamageableContent::LastDamageKindIs1(int32_t content) const {
    const DamageEntry* e = Entry(content);
    return e && e->lastKind == 1;
}

bool DamageableContent::WasDamagedBy(int32_t content, int32_t kind) const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    for (const auto& p : m_pairs[m_currentPairs])
        if (p.first == content && (p.second == kind || (kind == kDamageKindAnyBlast && p.second > kDamageKindBlast)))
            return true;
    return false;
}

bool DamageableContent::WasDamaged(int32_t content) const {
    std::lock_guard<std::mutex> lock(m_queueLock);
    for (const auto& p : m_pairs[m_currentPairs])
        if (p.first == content) return true;
    return false;
}

void DamageableContent::SwapPairLists() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_pairs[m_currentPairs ^ 1] = m_pairs[m_currentPairs];
    m_pairs[m_currentPairs].clear();
}

void DamageableContent::RecordHit(ZWMap& map, int32_t content, const Vec4& point, const Vec4& direction) {
    const int i = FindIndex(content);
    const ZWContent* c = map.GetContent(content);
    if (i < 0 || !c) return;
    const Frame f = ContentFrame(*c);
    DamageEntry& e = m_entries[size_t(i)];
    e.localHitPoint = ToLocal(f, point, 1.0f);
    e.localHitDirection = ToLocal(f, direction, 0.0f);
    e.flags |= kDamageHitRecorded;
}

int DamageableContent::AddEntry(ZWMap& map, int32_t content) {
    const ZWContent* c = map.GetContent(content);
    if (!c || c->assetRef < 0 || (c->flags & kContentNoDamage)) return -1;
    const ZWAsset* asset = nullptr;
    AssetDamageValues v;
    if (!ReadAssetDamageValues(map, c->assetRef, v, &asset) || !asset || (asset->flags & 3u) == 1u) return -1;
    DamageEntry e;
    e.content = content;
    e.damageType = v.damageType;
    e.flags = v.damageType == kDamageTypeExplosive ? kDamageFlammable : 0u;
    e.health = v.health;
    if (v.health == 0.0f) e.health = 1.0f, e.flags |= kDamageIndestructible;
    e.lastKind = kDamageKindAnyBlast;
    const int t = v.damageType;
    e.blastRadius = (t == 1 || t == 3 || t == 4) ? 300.0f : (t == 6 ? 500.0f : 0.0f);
    e.blastForce = 1500000.0f;
    e.massFactor = v.massFactor;
    m_entries.push_back(e);
    m_index[content] = int32_t(m_entries.size()) - 1;
    return int(m_entries.size()) - 1;
}

int DamageableContent::AddExplosive(ZWMap& map, int32_t content, int32_t damageType, uint32_t flags) {
    if (!map.GetContent(content)) return -1;
    int entry = FindIndex(content);
    if (entry < 0) {
        m_entries.push_back(DamageEntry{});
        entry = int(m_entries.size()) - 1;
        m_index[content] = entry;
    }
    DamageEntry& e = m_entries[size_t(entry)];
    e = DamageEntry{};
    e.content = content;
    e.damageType = damageType;
    e.flags = flags;
    e.health = 1.0f;
    e.lastKind = kDamageKindAnyBlast;
    e.blastRadius = damageType == kDamageTypeLargeExplosive ? 500.0f : 300.0f;
    e.blastForce = 1500000.0f;
    return entry;
}

int DamageableContent::Join(ZWMap& map, int32_t content) {
    const int entry = FindIndex(content);
    return entry >= 0 ? entry : AddEntry(map, content);
}

void DamageableContent::Rebuild(ZWMap& map) {
    Reset();
    const int n = map.GetContentCount();
    for (int i = 0; i < n; ++i)
        if (map.GetContent(i)->spawnState != kZWContentPooled) AddEntry(map, i);
}

void DamageableContent::Reset() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_entries.clear();
    m_index.clear();
    m_queue.clear();
    m_pairs[0].clear(), m_pairs[1].clear();
    m_currentPairs = 0;
    m_live.clear();
    m_destroyed = 0;
    m_setAlight = 0;
    m_preloadAssets.clear();
    m_dropAssets.clear();
}

namespace {
constexpr size_t kPreloadRegionKeys = 1024;
template <class T>
bool PushOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) != list.end()) return false;
    list.push_back(value);
    return true;
}
}  // namespace

void DamageableContent::RememberForPreload(const ZWContent& c) {
    if (c.words1[0] != kNoDropAsset) PushOnce(m_dropAssets, int32_t(c.words1[0]));
    auto it = m_preloadAssets.find(c.region);
    if (it == m_preloadAssets.end()) {
        if (m_preloadAssets.size() >= kPreloadRegionKeys) return;
        it = m_preloadAssets.emplace(c.region, std::vector<int32_t>{}).first;
    }
    PushOnce(it->second, c.assetRef);
}

void DamageableContent::AddDebrisPieces(ZWMap& map, int32_t assetRef, std::vector<uint32_t>& groups,
                                        KLTArrayOf<uint32_t>& list) const {
    AssetDamageValues v;
    if (!ReadAssetDamageValues(map, assetRef, v) || !v.debrisGroup || !PushOnce(groups, v.debrisGroup)) return;
    const QenDebrisGroup* g = FindDebrisGroupByUid(map, v.debrisGroup);
    if (!g) return;
    for (size_t k = 0; k < g->entries.size() && k < size_t(kMaxDebrisPieces); ++k)
        if (int32_t(g->entries[k].e[6]) >= 0) map.AddAssetOfKind(5, int32_t(g->entries[k].e[6]), list);
}

void DamageableContent::CollectPreloadReferences(ZWMap& map, int32_t region, KLTArrayOf<uint32_t>& list) const {
    std::vector<uint32_t> groups;
    if (region >= 0) {
        const auto it = m_preloadAssets.find(region);
        if (it != m_preloadAssets.end())
            for (int32_t asset : it->second) AddDebrisPieces(map, asset, groups, list);
        for (int32_t drop : m_dropAssets) map.AddAssetOfKind(5, drop, list);
        return;
    }
    for (const DamageEntry& e : m_entries) {
        const ZWContent* c = map.GetContent(e.content);
        if (!c) continue;
        map.AddAssetOfKind(5, c->assetRef, list);
        AddDebrisPieces(map, c->assetRef, groups, list);
        if (c->words1[0] != kNoDropAsset) map.AddAssetOfKind(5, int32_t(c->words1[0]), list);
    }
}

void DamageableContent::RemoveEntry(int entry) {
    if (entry < 0 || size_t(entry) >= m_entries.size()) return;
    m_index.erase(m_entries[size_t(entry)].content);
    for (auto& kv : m_index)
        if (kv.second > entry) --kv.second;
    m_entries.erase(m_entries.begin() + entry);
}

void DamageableContent::Remove(ZWMap* map, int32_t content) {
    if (ZWContent* c = map ? map->GetContent(content) : nullptr) c->attributes &= ~0x10u;
    RemoveEntry(FindIndex(content));
}

int DamageableContent::ApplyEvents(ZWMap& map, int entry, const Chain& chain, CActor*& source) {
    DamageEntry& e = m_entries[size_t(entry)];
    if (e.flags & kDamageIndestructible) return 0;
    ZWContent* c = map.GetContent(e.content);
    QenMap* game = dynamic_cast<QenMap*>(&map);
    int fires = 0;
    for (const Event& ev : chain.events) {
        if (!(e.health > 0.0f)) break;
        if (ev.source) source = ev.source;
        float amount = ev.amount;
        const int32_t kind = ev.hit.kind;
        if (kind < kDamageKindBlast) {
            if ((e.flags & 0x12u) && kind != 0 && kind != kDamageKindSetHealth) amount = 0.0f;
            else if (c && (c->flags & 0x2400u) && kind == 7) {
                c->secondFlags |= 0x4u;
                continue;
            } else if ((kind == 0 || kind == 8) && amount > 0.25f && ev.hit.words[0] && game) {
                // A hard hit burns the item where the ray from the hit reaches it.
                fires += SetContentAlightAlongRay(*game, e.content, Vec3FromVec4(ev.hit.position),
                                                  ev.source ? ev.source->GetHandle() : -1);
            }
        } else if (kind != kDamageKindSetHealth && amount > 0.0f && c) {
            RecordHit(map, e.content, ev.hit.position, ev.hit.direction);
            if (game && (e.damageType == kDamageTypeLooseExplosive || (e.flags & kDamageFlammable))) {
                const int before = game->GetFireCount();
                const uint32_t link[3] = {};
                game->SetOnFire(c->position, link, int32_t(c->uid), -1, 0, ev.source ? ev.source->GetHandle() : -1);
                fires += game->GetFireCount() > before;
            }
        }
        e.health -= amount;
        e.lastKind = kind;
        // The item's damage preset runs the stages whose threshold the hit crossed; a stage that took it past 0
        // without the player's doing counts as a gas leak destroyed.
        if (kind != kDamageKindSetHealth && game &&
            RunPresetDamageEvents(*game, e.content, e.health, amount, source) > 0 &&
            (!source || source->m_eType != ActorType_Player)) {
            QenScore::OnObjectDestroyed(kScoreGasLeak);
            ConsolePrint("Damageable: content %d counted as destroyed object %d by its damage stage\n", e.content,
                         int(kScoreGasLeak));
        }
    }
    if (fires > 0) ConsolePrint("Damageable: content %d set alight by its damage\n", e.content);
    m_setAlight += fires;
    return e.health <= 0.0f;
}

void DamageableContent::StartDestroyedItemFire(ZWMap& map, const DamageEntry& e, const Vec4& at, float radius,
                                               const CActor* source) {
    // Drawn for every exploding item with a model, so that the draws do not hang on the flag.
    float size = (RandomFloat() < 0.5f ? 1.0f : 2.0f) * (radius + 5.0f);
    const float life = 10.0f + float(int(RandomFloat() * 20.0f) % 20);
    QenMap* game = dynamic_cast<QenMap*>(&map);
    if (!game || !(e.flags & kDamageFlammable)) return;
    // No higher than the room: the size is held under the ceiling of the rectangle at the point.
    if (const ZWRect* rect = game->GetRect(game->FindRectAtFocus(Vec3FromVec4(at)))) {
        const float room = at.z - rect->base;
        if (room > 0.0f) size = std::min(size, room);
    }
    if (!std::isfinite(size) || size <= 0.0f) return;
    const int before = game->GetFireCount();
    game->StartFreeFire(at, size, life, 0, source ? source->GetHandle() : -1);
    if (game->GetFireCount() > before)
        ConsolePrint("Damageable: content %d started a fire of size %.0f for %.0f s\n", e.content, size, life);
}

void DamageableContent::Destroy(ZWMap& map, int entry, CActor* source) {
    const DamageEntry e = m_entries[size_t(entry)];
    ZWContent* c = map.GetContent(e.content);
    if (!c) return;
    const ZWAsset* asset = nullptr;
    AssetDamageValues v;
    ReadAssetDamageValues(map, c->assetRef, v, &asset);
    // An item the player can carry (its asset has an item definition) is left alone, but for a thrown grenade's
    // item: its throw registered it as an explosive (flag 0x02 by hand, 0x10 from a launcher) to go off here.
    const bool thrown = (e.flags & (kThrownByHand | kThrownByLauncher)) != 0;
    if (QenMap* game = dynamic_cast<QenMap*>(&map); game && asset && !thrown && game->AssetItemIndex(asset) >= 0) return;
    TakeContentOutOfPlay(map, e.content);
    ++m_destroyed;
    const float radius = ContentRadius(asset);
    const Vec3 at = Vec3FromVec4(c->position);
    uint32_t debrisFlags = 0;
    const int t = e.damageType;
    if (t == 1 || t == 3 || t == 4 || t == 6) {
        int32_t kind = (e.flags & 0x3u) ? 1 : 2;
        float blastRadius = e.blastRadius, blastForce = e.blastForce;
        const uint32_t af = asset ? asset->flags : 0u;
        if (af & kAssetBlastOverride) blastRadius = v.blastRadius, blastForce = v.blastForce, kind = 7;
        if (af & kAssetSmallBlast) kind = 7;
        if (t == 6) kind = 10;
        ConsolePrint("Damageable: content %d destroyed (type %d): explosion kind %d, radius %.0f\n", e.content, t,
                     kind, blastRadius);
        // A live actor's doing counts as a barrel (type 1), canister (3) or gas leak (4) blown up.
        if (t != 6 && source && !source->IsDead()) {
            const int32_t event = t == 1 ? kScoreBarrelExplosion : (t == 3 ? kScoreCanisterExplosion : kScoreGasLeak);
            QenScore::OnObjectDestroyed(event);
            ConsolePrint("Damageable: content %d counted as destroyed object %d\n", e.content, event);
        }
        ExplosionManager::Get().AddExplosion(kind, at, blastRadius, blastForce, 0, source, 0);
        if (c->modelInstance) StartDestroyedItemFire(map, e, c->position, radius, source);
        if (kind != 7) debrisFlags = 2;
    } else {
        ConsolePrint("Damageable: content %d destroyed (type %d)\n", e.content, t);
        if (t == kDamageTypeGlass && g_PhysicsPartHooks.playCue)
            g_PhysicsPartHooks.playCue("Glass Pane Break", c->position, 1000.0f, 4000.0f);
    }
    const int pieces = SpawnContentDebris(map, debrisFlags, c->assetRef, c->position, c->orientationA,
                                          c->orientationB, radius, c->region);
    if (c->words1[0] != kNoDropAsset && QueueDropObject(map, e.content, *c))
        ConsolePrint("Damageable: content %d drops its object (asset %d)\n", e.content, int(c->words1[0]));
    if (pieces > 0) {
        int bare = 0;
        const std::vector<DebrisInstance>& all = DebrisSystem::Get().Instances();
        for (size_t k = all.size() - size_t(std::min<int>(pieces, int(all.size()))); k < all.size(); ++k)
            bare += all[k].ownsBody;
        ConsolePrint("Damageable: content %d threw %d debris pieces, %d queued as content items\n", e.content, pieces,
                     pieces - bare);
    }
}

void DamageableContent::Update(ZWMap& map) {
    std::vector<Chain> queue;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        queue.swap(m_queue);
    }
    for (const Chain& chain : queue) {
        const int entry = FindIndex(chain.content);
        if (entry < 0) continue;
        CActor* source = nullptr;
        if (!ApplyEvents(map, entry, chain, source)) continue;
        Destroy(map, entry, source);
        RemoveEntry(FindIndex(chain.content));
    }
    m_live.clear();
    for (DamageEntry& e : m_entries) {
        ZWContent* c = map.GetContent(e.content);
        if (!c || !c->modelInstance) continue;
        m_live.push_back(e.content);
        RememberForPreload(*c);
        if (e.damageType != kDamageTypeLooseExplosive || !(e.flags & kDamageHitRecorded)) continue;
        // Knocked loose: a dynamic body, heavier the more health it has left, pushed at the hit point.
        PhysRigidBody* body = GetContentRigidBody(e.content);
        if (!body) continue;
        const Frame f = ContentFrame(*c);
        const Vec4 dir = ToWorld(f, e.localHitDirection, 0.0f), point = ToWorld(f, e.localHitPoint, 1.0f);
        PhysicsWriteScope write;
        const float mass = e.massFactor * (0.2f + 0.8f * std::max(e.health, 0.0f));
        if (mass > 0.0f) body->SetMass(mass);
        body->SetMotionType(4, 1, 0);
        body->ApplyPointImpulse(MakeVec3(dir.x * -9.0f * 0.01f, dir.y * -9.0f * 0.01f, dir.z * 9.0f * 0.01f),
                                MakeVec3(point.x * 0.01f, point.y * 0.01f, -point.z * 0.01f));
        e.flags &= ~kDamageHitRecorded;
    }
}

// ---- Debris ----

DebrisSystem& DebrisSystem::Get() {
    static DebrisSystem s;
    return s;
}

const QenDebrisGroup* FindDebrisGroup(ZWMap& map, int32_t assetRef) {
    AssetDamageValues v;
    ReadAssetDamageValues(map, assetRef, v);
    return FindDebrisGroupByUid(map, v.debrisGroup);
}

const QenDebrisGroup* FindDebrisGroupByUid(ZWMap& map, uint32_t uid) {
    QenMap* game = dynamic_cast<QenMap*>(&map);
    QenAreaGameData* area = game ? game->CurrentGameArea() : nullptr;
    if (!area || uid == 0) return nullptr;
    for (const QenDebrisGroup& g : area->debris)
        if (g.uid == uid) return &g;
    return nullptr;
}

namespace {

constexpr float kDebrisFadeSeconds = 0.5f;
constexpr uint32_t kDebrisExists = 0x200u;
// A piece's content item: its queue request is numbered by the piece's id, made live in the content layer.
constexpr uint32_t kDebrisOwnerBit = 0x20000000u;
constexpr int32_t kDebrisCollisionLayer = 13;

void DebrisPieceDone(BGContentRequest* r) {
    if (ZWMap* map = GetPhysicsMap(); map && r) DebrisSystem::Get().PieceMade(*map, *r);
}

// A copy of the piece asset's model, its pivot at the model's centre (where the body's centre is); 0 without one.
uint32_t PieceModel(ZWMap& map, int32_t assetRef) {
    const ModelInstanceHandle h = LoadAssetModelCopy(map, assetRef);
    if (!h) return 0;
    Vec4 centre = {};
    if (GetModelInstanceCentre(centre, h, 0)) {
        centre.w = 0.0f;
        SetModelInstancePivot(h, centre);
    }
    return uint32_t(h);
}

// The piece's model where its body is, turned as it is.
void PlacePieceModel(const DebrisInstance& d) {
    if (!d.model || !d.body) return;
    const Vec4 rotation = d.body->GetRotation();
    const Vec3 f = PhysicsDirectionToGame(PhysRotationAxis(rotation, 0));
    const Vec3 side = PhysicsDirectionToGame(PhysRotationAxis(rotation, 1));
    const Vec3 up = Vec3Cross(side, f);
    const ModelInstanceHandle h = ModelInstanceHandle(d.model);
    SetModelInstanceOrientation(h, f.x, f.y, f.z, 0.0f, up.x, up.y, up.z, 0.0f);
    const Vec3 at = PhysicsToGame(d.body->GetPosition());
    SetModelInstancePivotPosition(h, Vec4{at.x, at.y, at.z, 0.0f});
}

void DeletePieceModel(DebrisInstance& d) {
    if (d.model) DeleteModelInstance(ModelInstanceHandle(d.model));
    d.model = 0;
}

}  // namespace

int DebrisSystem::Spawn(ZWMap& map, const QenDebrisGroup& group, const Vec4& position, const Vec4& axisA,
                        const Vec4& axisB, float startOffset, int32_t region, float speedBonus, uint32_t flags) {
    if (region >= 0) {
        const ZWRegion* r = map.GetRegion(region);
        if (!r || !r->state) return 0;
    }
    const int n = std::min<int>(int(group.entries.size()), kMaxDebrisPieces);
    if (n <= 0) return 0;
    float weights[kMaxDebrisPieces];
    int uses[kMaxDebrisPieces] = {};
    float total = 0.0f;
    // The group comes from map data: weights that are not finite positive numbers count 0, and a spawn throws at
    // most kMaxDebrisSpawn pieces whatever counts the group claims.
    for (int i = 0; i < n; ++i) {
        const float w = F(group.entries[size_t(i)].e[2]);
        total += (weights[i] = std::isfinite(w) && w > 0.0f ? w : 0.0f);
    }
    const int lo = int(std::min<uint32_t>(group.a, kMaxDebrisSpawn));
    const int hi = std::max(int(std::min<uint32_t>(group.b, kMaxDebrisSpawn)), lo);
    const int count = lo + RandomInt(hi - lo + 1);
    // The normal of the two axes, the direction plain debris leaves along.
    const Vec4 normal = {axisA.y * axisB.z - axisA.z * axisB.y, axisA.z * axisB.x - axisA.x * axisB.z,
                         axisA.x * axisB.y - axisA.y * axisB.x, 0.0f};
    int made = 0;
    for (int s = 0; s < count; ++s) {
        const float p0 = RandomFloat() * total;
        float p = p0;
        int pick = 0;
        for (int i = 0; i < n; ++i) {
            if (weights[i] <= 0.0f) continue;
            if (weights[i] >= p) {
                pick = i;
                break;
            }
            p -= weights[i];
        }
        const QenDebrisEntry& piece = group.entries[size_t(pick)];
        const int maxUses = (flags & 8u) ? 1 : int(piece.e[5]);
        if (maxUses > 0 && ++uses[pick] >= maxUses && weights[pick] > 0.0f) total -= weights[pick], weights[pick] = 0;
        if (int32_t(piece.e[6]) < 0) continue;
        if ((flags & 2u) && RandomFloat() >= 0.2f) flags &= ~2u;
        DebrisInstance d;
        d.id = (m_nextId++) & 0x0FFFFFFFu;
        d.flags = flags;
        d.assetRef = int32_t(piece.e[6]);
        const float r1 = RandomFloat(), r2 = RandomFloat();
        const auto finite = [](uint32_t w) { return std::isfinite(F(w)) ? F(w) : 0.0f; };
        d.lifetime = finite(piece.e[0]) + r1 * (finite(piece.e[1]) - finite(piece.e[0]));
        float speed = finite(piece.e[3]) + r2 * (finite(piece.e[4]) - finite(piece.e[3])) + speedBonus;
        if (!std::isfinite(speed) || !std::isfinite(d.lifetime)) speed = 0.0f, d.lifetime = 0.0f;
        // Tilted off the normal by up to 90 degrees and turned about it.
        Vec4 dir = normal;
        if (!(flags & 4u)) {
            const float tilt = RandomFloat() * 1.5707964f, turn = RandomFloat() * 6.2831855f;
            const float ct = std::cos(tilt), st = std::sin(tilt), cu = std::cos(turn), su = std::sin(turn);
            dir = {normal.x * ct + (axisA.x * cu + axisB.x * su) * st, normal.y * ct + (axisA.y * cu + axisB.y * su) * st,
                   normal.z * ct + (axisA.z * cu + axisB.z * su) * st, 0};
        }
        d.velocity = {dir.x * speed, dir.y * speed, dir.z * speed, 0};
        Vec4 start = {position.x + dir.x * startOffset, position.y + dir.y * startOffset,
                            position.z + dir.z * startOffset, 1};
        // The piece becomes a content item of the background queue, in the region where it starts; without room
        // there or a region it is thrown as a bare body.
        // A start past the room's walls or floor (the offset can reach through them) moves back to the point
        // thrown from: the queue makes items only inside a region.
        int32_t at = map.GetRegionAtFocus(Vec3FromVec4(start));
        if (at < 0) {
            start = {position.x, position.y, position.z, 1};
            at = map.GetRegionAtFocus(Vec3FromVec4(start));
        }
        const uint32_t ref = uint32_t(d.assetRef), slot = ref & 0xFFFFu;
        const ZWAssetGroup* owner = ref <= 0x7FFFFFu ? map.GetAssetGroup(int(ref >> 16)) : nullptr;
        const int index = owner && slot < 0xFFFEu ? owner->GetAssetIndexOfKind(5, int(slot)) : -1;
        const int queued = at >= 0 && index >= 0 &&
            GetBGContentQueue().AddLocked(int32_t(d.id | kDebrisOwnerBit), start, axisA, axisB, at,
                                          int32_t((ref & ~0xFFFFu) | uint32_t(index)), (d.flags & 1u) | 0x16u,
                                          kDebrisCollisionLayer, DebrisPieceDone, 0);
        if (!queued) MakeBare(map, d, start);
        m_instances.push_back(d);
        ++made;
    }
    return made;
}

void DebrisSystem::MakeBare(ZWMap& map, DebrisInstance& d, const Vec4& start) {
    // A box the size of its model (10 units without one), 2 kg, drawn with a copy of its asset's model.
    const ZWAsset* asset = map.GetAssetOfKind(5, d.assetRef);
    const Vec4 ext = asset && asset->size[0] > 0.0f ? ZWMap::GetAssetExtents(asset) : Vec4{10, 10, 10, 0};
    d.body = AddDebrisBox(MakeVec3(ext.x * 0.005f, ext.y * 0.005f, ext.z * 0.005f), 2.0f, Vec3FromVec4(start),
                          Vec3FromVec4(d.velocity));
    if (!d.body) return;
    d.ownsBody = true;
    d.flags |= kDebrisExists;
    if (!d.model) d.model = PieceModel(map, d.assetRef), d.ownsModel = d.model != 0;
    PlacePieceModel(d);
    ++m_thrownBare;
}

int DebrisSystem::PieceMade(ZWMap& map, const BGContentRequest& r) {
    const uint32_t id = uint32_t(r.ownerKey) & 0x0FFFFFFFu;
    const int content = r.state == kBGPlaced ? map.FindIndexByUid(kUidContent, uint32_t(r.contentUid)) : -1;
    ZWContent* item = map.GetContent(content);
    auto it = std::find_if(m_instances.begin(), m_instances.end(),
                           [&](const DebrisInstance& d) { return d.id == id && !(d.flags & kDebrisExists); });
    if (it == m_instances.end()) {
        // Its piece went (a play reset) while the queue made it: the item leaves play at once.
        if (item) TakeContentOutOfPlay(map, content);
        return 0;
    }
    if (!item) {
        // The queue gave up on it: nothing of the piece would ever show or age.
        ConsolePrint("Debris: piece %u not made (queue state %d)\n", unsigned(id), int(r.state));
        m_instances.erase(it);
        return 0;
    }
    DebrisInstance& d = *it;
    d.uid = r.contentUid;
    d.flags |= kDebrisExists;
    ShowQueuedContentModel(map, content);
    d.model = item->modelInstance, d.ownsModel = false;
    DamageableContent::Get().Join(map, content);
    if (QenMap* game = dynamic_cast<QenMap*>(&map); game && (d.flags & 2u)) {
        const uint32_t link[3] = {};
        game->SetOnFire(item->position, link, int32_t(item->uid), -1, 0, -1);
    }
    PhysRigidBody* own = GetContentRigidBody(content);
    const bool movable = own && (own->GetMotionType() == kPhysMotionBoxInertia ||
                                 own->GetMotionType() == kPhysMotionSphereInertia);
    if (movable) {
        d.body = own;
        if (d.velocity.x != 0.0f || d.velocity.y != 0.0f || d.velocity.z != 0.0f) {
            PhysicsWriteScope write;
            const float m = own->GetMass() * 0.01f;
            own->ApplyLinearImpulse(MakeVec3(d.velocity.x * m, d.velocity.y * m, -d.velocity.z * m));
        }
    } else {
        // Its asset gives it no body that moves: the item's own (if any) goes, and a box of the piece's size
        // carries the item's model.
        if (own) RetireBodyRecordByHandle(item->modelInstance);
        d.flags &= ~kDebrisExists;
        MakeBare(map, d, item->position);
        --m_thrownBare;
        d.flags |= kDebrisExists;
    }
    ++m_madeAsContent;
    ConsolePrint("Debris: piece %u is content item %d (uid %d)%s%s\n", unsigned(id), content, int(d.uid),
                 movable ? ", pushed as its own body" : ", carried by a box", d.model ? ", drawn with its model" : "");
    return 1;
}

void DebrisSystem::Update(ZWMap& map, float ticks) {
    const float dt = ticks / 30.0f;
    for (size_t i = 0; i < m_instances.size();) {
        DebrisInstance& d = m_instances[i];
        if (!(d.flags & kDebrisExists)) {
            ++i;
            continue;
        }
        d.lifetime -= dt;
        if (d.lifetime > 0.0f) {
            // Its last half second the piece fades out.
            if (d.lifetime <= kDebrisFadeSeconds) {
                d.opacity = std::max(0.0f, 2.0f * d.lifetime);
                if (d.model) SetModelInstanceOpacity(ModelInstanceHandle(d.model), d.opacity);
            }
            if (d.ownsBody) PlacePieceModel(d);
            ++i;
            continue;
        }
        EndPiece(&map, d);
        m_instances.erase(m_instances.begin() + long(i));
    }
}

void DebrisSystem::EndPiece(ZWMap* map, DebrisInstance& d) {
    if (d.ownsBody) {
        PhysicsWriteScope write;
        RemoveDebrisBox(d.body);
    }
    d.body = nullptr;
    if (d.ownsModel) DeletePieceModel(d);
    if (map && d.uid >= 0) {
        const int content = map->FindIndexByUid(kUidContent, uint32_t(d.uid));
        if (map->GetContent(content)) TakeContentOutOfPlay(*map, content);
    }
}

void DebrisSystem::Clear() {
    ZWMap* map = GetPhysicsMap();
    for (DebrisInstance& d : m_instances) EndPiece(map, d);
    m_instances.clear();
    m_madeAsContent = m_thrownBare = 0;
}

int SpawnContentDebris(ZWMap& map, uint32_t flags, int32_t assetRef, const Vec4& position, const Vec4& axisA,
                       const Vec4& axisB, float startOffset, int32_t region) {
    const QenDebrisGroup* g = FindDebrisGroup(map, assetRef);
    return g ? DebrisSystem::Get().Spawn(map, *g, position, axisA, axisB, startOffset, region, 0.0f, flags | 8u) : 0;
}

int SpawnImpactDebris(ZWMap& map, int32_t assetRef, const Vec4& position, const Vec4& direction, int32_t region) {
    const QenDebrisGroup* g = FindDebrisGroup(map, assetRef);
    return g ? SpawnImpactDebris(map, *g, position, direction, region) : 0;
}

int SpawnImpactDebris(ZWMap& map, const QenDebrisGroup& group, const Vec4& position, const Vec4& direction,
                      int32_t region) {
    const QenDebrisGroup* g = &group;
    // Axes across the hit direction, so that their normal is the direction.
    Vec4 a = std::fabs(direction.z) < 0.9f ? Vec4{-direction.y, direction.x, 0, 0} : Vec4{1, 0, 0, 0};
    const Vec4 b = {direction.y * a.z - direction.z * a.y, direction.z * a.x - direction.x * a.z,
                    direction.x * a.y - direction.y * a.x, 0};
    return DebrisSystem::Get().Spawn(map, *g, position, b, a, 200.0f, region, 0.0f, 0);
}

namespace {

// Green at full health to red at none, three quarters opaque.
uint32_t HealthColour(float health) {
    const float h = std::clamp(std::isfinite(health) ? health : 0.0f, 0.0f, 1.0f);
    return 0xC0000000u | uint32_t(std::lround(255.0f * (1.0f - h))) << 16 | uint32_t(std::lround(255.0f * h)) << 8;
}

void Ring(const Vec3& at, float radius, float width, uint32_t colour) {
    DrawDebugCircle(at, MakeVec3(0, 0, -1), radius, radius, width, 24, -1, colour, 0);
}

}  // namespace

void DamageableContent::DrawDebug(ZWMap& map) const {
    for (const DamageEntry& e : m_entries) {
        const ZWContent* c = map.GetContent(e.content);
        if (!c) continue;
        const Vec3 at = Vec3FromVec4(c->position);
        const uint32_t colour = (e.flags & kDamageIndestructible) ? 0xC0808080u : HealthColour(e.health);
        Ring(at, 40.0f, 3.0f, colour);
        if (e.damageType == kDamageTypeExplosive || e.damageType == kDamageTypeExplosive3 ||
            e.damageType == kDamageTypeLooseExplosive || e.damageType == kDamageTypeLargeExplosive)
            Ring(at, e.blastRadius, 1.0f, 0x60FF8000u);
        char text[32];
        std::snprintf(text, sizeof text, "%d %.0f%%", e.damageType, double(e.health * 100.0f));
        DrawDebugText3D(MakeVec3(at.x, at.y, at.z - 50.0f), text, colour, 0, 1.0f);
    }
    for (const DebrisInstance& d : DebrisSystem::Get().Instances())
        if (d.body) Ring(PhysicsToGame(d.body->GetPosition()), 10.0f, 1.0f, 0xC0FFFF00u);
    BreakableWindows& windows = BreakableWindows::Get();
    for (int i = 0; i < windows.Count(); ++i) {
        const WindowObject* o = windows.Object(i);
        Vec4 centre, forward, up;
        if (!o || o->state != 1 || o->broken || !o->model || !DoorPartPlacement(o->model, &centre, &forward, &up))
            continue;
        Ring(Vec3FromVec4(centre), 30.0f, 2.0f, HealthColour(o->maxStrength > 0.0f ? o->strength / o->maxStrength : 0.0f));
    }
}

// ---- The game's seams ----

namespace {

int FindIndexHook(int content) { return DamageableContent::Get().FindIndex(content); }
float HealthHook(int32_t content) {
    DamageableContent& d = DamageableContent::Get();
    return d.IsDamageable(content) ? d.GetHealth(content) : 1.0f;
}
void DamageHook(int32_t content, float amount, const Vec4* point, int32_t kind) {
    if (!(amount > 0.0f)) return;
    DamageHit hit;
    hit.kind = kind;
    // The first caller word: the position is valid.
    if (point) hit.position = *point, hit.words[0] = 1;
    DamageableContent::Get().ApplyDamage(hit, content, amount, nullptr);
}
constexpr int32_t kWaterPowerDamageKind = 6;
void WaterPowerDamage(int32_t content, float amount) { DamageHook(content, amount, nullptr, kWaterPowerDamageKind); }

void UpdatePhase(const GameFrameContext& frame, void*) {
    ZWMap* map = GetPhysicsMap();
    if (!map) return;
    DamageableContent& d = DamageableContent::Get();
    d.Update(*map);
    d.SwapPairLists();
    DebrisSystem::Get().Update(*map, frame.ticks);
    // The windows and doors after the content, in the same play frame.
    UpdateBreakableWindowObjects(*map, frame.seconds);
}

void PreloadHook(ZWMap* map, int region, KLTArrayOf<uint32_t>& list) {
    if (map) DamageableContent::Get().CollectPreloadReferences(*map, region, list);
}

void DrawDebugHook() {
    if (ZWMap* map = GetPhysicsMap()) DamageableContent::Get().DrawDebug(*map);
}

void ResetPlay(void*) {
    DebrisSystem::Get().Clear();
    DamageableContent::Get().Reset();
}

void StartPlay(void*) {
    DebrisSystem::Get().Clear();
    ZWMap* map = GetPhysicsMap();
    if (map) DamageableContent::Get().Rebuild(*map);
    else DamageableContent::Get().Reset();
    const DamageableContent& d = DamageableContent::Get();
    int breakable = 0;
    for (int i = 0; map && i < map->GetContentCount(); ++i)
        if (const DamageEntry* e = d.Entry(i); e && !(e->flags & kDamageIndestructible)) ++breakable;
    ConsolePrint("Damageable: %d of %d content items listed, %d can break\n", d.EntryCount(),
                 map ? map->GetContentCount() : 0, breakable);
}

// A thrown grenade's item: brought into play with the thrown item's creation parameter; a launcher's kind is its asset's damage type, a hand grenade's type 3; flag 0x10 for a
// launcher's, 0x02 for a hand grenade's.
constexpr int kThrownItemCreation = 23;

bool ArmGrenade(int32_t content, bool launcher) {
    ZWMap* map = GetPhysicsMap();
    if (!map) return false;
    int32_t type = kDamageTypeExplosive3;
    if (launcher) {
        const ZWContent* c = map->GetContent(content);
        AssetDamageValues v;
        const ZWAsset* asset = nullptr;
        if (c && ReadAssetDamageValues(*map, c->assetRef, v, &asset)) type = v.damageType;
    }
    const bool joined =
        DamageableContent::Get().AddExplosive(*map, content, type, launcher ? kThrownByLauncher : kThrownByHand) >= 0;
    ShowContentItem(map, content, kThrownItemCreation);
    return joined;
}

void DetonateGrenade(const Vec3& at, int32_t content, CActor* thrower) {
    DamageHit hit;
    hit.position = Vec4FromVec3(at, 1.0f);
    hit.words[0] = 1;
    DamageableContent::Get().ApplyDamage(hit, content, 1.0f, thrower);
}

}  // namespace

void TripMineBeamLine(const Vec3& centre, const Vec4& rotation, int alongSecond, float length, Vec3& from, Vec3& to) {
    const Vec3 axis = PhysRotate(rotation, alongSecond ? MakeVec3(0, 1, 0) : MakeVec3(1, 0, 0));
    const Vec3 c = PhysicsToGame(centre);
    const float half = std::isfinite(length) ? std::max(length, 0.0f) * 0.5f : 0.0f;
    const Vec3 along = MakeVec3(axis.x * half, axis.y * half, -axis.z * half);  // game z is down
    from = Vec3Sub(c, along), to = Vec3Add(c, along);
}

void DrawTripMinesDebug() {
    ZWMap* map = GetPhysicsMap();
    if (!map) return;
    PhysicsReadScope lock;
    for (int i = 0; i < GetBodyRecordCount(); ++i) {
        const PhysicsBodyRecord* r = GetBodyRecord(i);
        const ZWContent* c = r && r->kind == 0 ? map->GetContent(r->contentIndex) : nullptr;
        AssetDamageValues v;
        const ZWAsset* asset = nullptr;
        // Only a carrier's record holds beams in its run-time state.
        if (!c || (ReadAssetDamageValues(*map, c->assetRef, v, &asset), !asset) || !(asset->flags & kAssetTripMineFlag))
            continue;
        for (int k = 1; k <= kTripMineMaxBeams; ++k) {
            const PhysRigidBody* beam = GetTripMineBeam(r, k);
            if (!beam) continue;
            Vec3 line[2];
            TripMineBeamLine(beam->GetPosition(), beam->GetRotation(), k == 1 || k == 2 || k == 5 || k == 6,
                             GetTripMineBeamLength(r, k), line[0], line[1]);
            DrawDebugPolyline(2, line, 1.0f, 0x80FF0000u, 0);
        }
    }
}

void InstallDamageableContent() {
    g_GameRenderServices.drawTripMinesDebug = DrawTripMinesDebug;
    g_GrenadeHooks.armExplosive = ArmGrenade;
    g_GrenadeHooks.detonate = DetonateGrenade;
    g_QenDamageableHooks.findIndex = FindIndexHook;
    // A damageable item's blocking kind is its damage type (1, 3 and 4 block).
    g_QenDamageableHooks.blockingKind = [](int content) {
        const DamageEntry* e = DamageableContent::Get().Entry(content);
        return e ? int(e->damageType) : -1;
    };
    g_PhysicsPartHooks.contentHealth = HealthHook;
    g_PhysicsPartHooks.damageContent = DamageHook;
    g_WaterPowerCharacters.damageContent = WaterPowerDamage;
    g_GameRenderServices.drawDamageableContentDebug = DrawDebugHook;
    g_ZWRegionHooks.addDamageableResources = PreloadHook;
    RegisterGamePhaseHook(kPhaseUpdatePlay, UpdatePhase, nullptr);
    RegisterGameFlowStep(kStepsResetPlaySession, ResetPlay, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, StartPlay, nullptr);
    RegisterGameFlowStep(kStepsRespawnAtCheckpoint, StartPlay, nullptr);
    InstallBreakableWindows();
}
