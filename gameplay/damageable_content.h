#pragma once
// Damageable content: placed items whose asset names a damage type (explosive barrels and tanks, glass panes,
// breakable props). Every source queues its damage; the queue is applied once per play frame, in queuing order per
// item, and an item whose health runs out is taken out of play with its type's effect (an explosion, the glass
// break) and throws the debris of its asset's debris group. Debris pieces are small dynamic bodies, each drawn with its
// asset's model where its body is, that fly off and leave the world when their lifetime ends.
//
// ApplyDamage may be called from the physics step's listeners (it takes its own lock); everything else runs on the
// main thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "world/asset_damage.h"

class ZWMap;
class CActor;
class PhysRigidBody;
struct ZWAsset;
struct ZWContent;
struct QenDebrisGroup;

// Damage kinds as the content treats them: below 13 direct hits (0 and 8 can set an item alight), 13 and above
// blast kinds, 18 a plain health change (SetHealth), 19 "any blast kind" in WasDamagedBy.
constexpr int32_t kDamageKindBlast = 13;
constexpr int32_t kDamageKindSetHealth = 18;
constexpr int32_t kDamageKindAnyBlast = 19;

// Damage types of an asset.
enum DamageType : int32_t {
    kDamageTypeNone = 0,
    kDamageTypeExplosive = 1,  // flammable
    kDamageTypeGlass = 2,
    kDamageTypeExplosive3 = 3,
    kDamageTypeLooseExplosive = 4,  // knocked loose by blasts
    kDamageTypePlain = 5,           // breaks without effect
    kDamageTypeLargeExplosive = 6,
};

struct DamageHit {
    Vec4 position = {};
    Vec4 direction = {};
    int32_t kind = 0;
    uint32_t words[2] = {};
};

struct DamageEntry {
    Vec4 localHitPoint = {};
    Vec4 localHitDirection = {};
    float blastRadius = 0.0f;
    float blastForce = 0.0f;
    int32_t lastKind = kDamageKindAnyBlast;
    int32_t content = -1;
    int32_t damageType = 0;
    uint32_t flags = 0;  // bit 0 flammable, bit 2 hit recorded, bit 3 indestructible
    float massFactor = 0.0f;
    float health = 0.0f;
};
constexpr uint32_t kDamageFlammable = 0x1, kDamageHitRecorded = 0x4, kDamageIndestructible = 0x8;

class DamageableContent {
public:
    static DamageableContent& Get();

    int FindIndex(int32_t content) const;
    bool IsDamageable(int32_t content) const { return FindIndex(content) >= 0; }
    float GetHealth(int32_t content) const;
    const DamageEntry* Entry(int32_t content) const;
    int32_t EntryCount() const { return int32_t(m_entries.size()); }
    // The nearest still standing (health above 0) explosive (damage types 1, 3 and 4) of the entries whose item the
    // map's current area holds, within radius of the point, the radius included; of equal distances the later
    // entry. Its content index and position, or -1.
    int32_t FindNearestActive(ZWMap& map, const Vec3& point, float radius, Vec3* position) const;
    // A lower value is queued as a kind-18 event; a higher one is stored at once.
    void SetHealth(int32_t content, float health);
    // A thrown grenade's item joins (or is made again) as an explosive of health 1: the damage type its
    // launcher gives (kDamageTypeExplosive3 for a hand grenade) and the flag word's bits. The entry, or -1.
    int AddExplosive(ZWMap& map, int32_t content, int32_t damageType, uint32_t flags);
    void ApplyDamage(const DamageHit& hit, int32_t content, float amount, CActor* source);
    bool LastDamageKindIs1(int32_t content) const;
    bool WasDamagedBy(int32_t content, int32_t kind) const;
    bool WasDamaged(int32_t content) const;
    void RecordHit(ZWMap& map, int32_t content, const Vec4& point, const Vec4& direction);
    void Remove(ZWMap* map, int32_t content);
    // An entry for every damageable item of the current area (level start, respawn).
    void Rebuild(ZWMap& map);
    // An item made in play (a debris piece) gets its entry when its asset qualifies; the entry or -1.
    int Join(ZWMap& map, int32_t content);
    void Reset();
    // Once per play frame: applies the queue, then the per-frame step of every entry.
    void Update(ZWMap& map);
    void SwapPairLists();
    // The region preloader's part: for a region, the piece assets of the debris groups of the damageable items
    // seen there and every drop asset met, each once, appended to the list; region -1 walks every entry instead.
    // The per-frame step remembers the items of up to 1024 regions.
    void CollectPreloadReferences(ZWMap& map, int32_t region, KLTArrayOf<uint32_t>& list) const;
    int32_t DestroyedCount() const { return m_destroyed; }
    // Fires their damage events started on items since the last Reset.
    int32_t SetAlightCount() const { return m_setAlight; }
    // The debug picture (debug flag 0x80): a ring about each damageable item, green at full health to red at none,
    // with its health as text and, for an item that explodes, a ring of its blast radius; a small ring about each
    // debris piece and each window or door part that can break (by its strength left).
    void DrawDebug(ZWMap& map) const;
    int32_t QueuedCount() const;
    // The damage queued for the item and not applied yet.
    float QueuedDamage(int32_t content) const;

private:
    struct Event {
        DamageHit hit;
        int32_t content;
        CActor* source;
        float amount;
    };
    struct Chain {
        int32_t content;
        std::vector<Event> events;
    };
    // 1 when the events leave the item destroyed.
    int ApplyEvents(ZWMap& map, int entry, const Chain& chain, CActor*& source);
    void Destroy(ZWMap& map, int entry, CActor* source);
    // A destroyed flammable explosive's own fire where it stood: size 1 or 2 times (radius + 5), 10..29 s.
    void StartDestroyedItemFire(ZWMap& map, const DamageEntry& e, const Vec4& at, float radius, const CActor* source);
    void RemoveEntry(int entry);
    int AddEntry(ZWMap& map, int32_t content);

    std::vector<DamageEntry> m_entries;
    std::map<int32_t, int32_t> m_index;  // content -> entry
    mutable std::mutex m_queueLock;
    std::vector<Chain> m_queue;
    std::vector<std::pair<int32_t, int32_t>> m_pairs[2];
    int m_currentPairs = 0;
    std::vector<int32_t> m_live;
    int32_t m_destroyed = 0;
    int32_t m_setAlight = 0;
    // The preload record: per region the assets of its damageable items, and the drop assets met.
    std::map<int32_t, std::vector<int32_t>> m_preloadAssets;
    std::vector<int32_t> m_dropAssets;
    void RememberForPreload(const ZWContent& c);
    void AddDebrisPieces(ZWMap& map, int32_t assetRef, std::vector<uint32_t>& groups, KLTArrayOf<uint32_t>& list) const;
};

// Takes a content item out of play: hidden, its model hidden, its body retired.
void TakeContentOutOfPlay(ZWMap& map, int32_t content);

struct DebrisInstance {
    Vec4 velocity = {};  // game units a second
    int32_t uid = -1;
    uint32_t id = 0;
    int32_t assetRef = -1;
    float lifetime = 0.0f;
    uint32_t flags = 0;  // bit 1 burning, bit 2 no random cone, bit 3 content debris, bit 9 exists
    PhysRigidBody* body = nullptr;
    uint32_t model = 0;  // the model drawn where the body is: its item's, or a copy of its asset's; 0 none
    bool ownsModel = false;  // a copy of the asset's model, deleted with the piece
    bool ownsBody = false;   // a box of its own (the item's asset gives it no movable body)
    float opacity = 1.0f;  // its model's: 2 x lifetime over its last half second
};

struct BGContentRequest;

class DebrisSystem {
public:
    static DebrisSystem& Get();
    // Throws count pieces (the group's minimum to maximum) out of a point; returns how many were made. Nothing
    // for a region that is not ready.
    int Spawn(ZWMap& map, const QenDebrisGroup& group, const Vec4& position, const Vec4& axisA, const Vec4& axisB,
              float startOffset, int32_t region, float speedBonus, uint32_t flags);
    void Update(ZWMap& map, float ticks);
    void Clear();
    const std::vector<DebrisInstance>& Instances() const { return m_instances; }
    // The background queue's report on a piece's content item: once placed, the piece takes the item (its uid,
    // model, damage entry, fire and push); any other end drops the piece. 1 when a piece took it.
    int PieceMade(ZWMap& map, const BGContentRequest& request);
    // Pieces made as content items since the last Clear, and those thrown as bare bodies (the queue had no room
    // or their start lies in no region).
    int32_t MadeAsContent() const { return m_madeAsContent; }
    int32_t ThrownBare() const { return m_thrownBare; }

private:
    void MakeBare(ZWMap& map, DebrisInstance& d, const Vec4& start);
    // Its body and model copy go, its item leaves play.
    void EndPiece(ZWMap* map, DebrisInstance& d);
    std::vector<DebrisInstance> m_instances;
    uint32_t m_nextId = 0;
    int32_t m_madeAsContent = 0, m_thrownBare = 0;
};

// The debris group an asset names through its debris-group uid; null none.
const QenDebrisGroup* FindDebrisGroup(ZWMap& map, int32_t assetRef);
int SpawnContentDebris(ZWMap& map, uint32_t flags, int32_t assetRef, const Vec4& position, const Vec4& axisA,
                       const Vec4& axisB, float startOffset, int32_t region);
int SpawnImpactDebris(ZWMap& map, int32_t assetRef, const Vec4& position, const Vec4& direction, int32_t region);
const QenDebrisGroup* FindDebrisGroupByUid(ZWMap& map, uint32_t uid);
int SpawnImpactDebris(ZWMap& map, const QenDebrisGroup& group, const Vec4& position, const Vec4& direction,
                      int32_t region);

// Start-up: fills the map's and the physics' damage seams and registers the once-per-frame update.
// A trip mine's beam as a line (game units): the beam body's centre (physics units) and rotation, the beam's
// length in game units, and whether it lies along the body's second axis (beams 1, 2, 5, 6) or its first.
void TripMineBeamLine(const Vec3& centre, const Vec4& rotation, int alongSecond, float length, Vec3& from, Vec3& to);
// Debug flag 0x20: every built beam of the carriers of the physics world's body records as a line end to end.
void DrawTripMinesDebug();
void InstallDamageableContent();
