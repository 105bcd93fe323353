#pragma once
// The background content creation queue: subsystems ask for content items at run time, the queue
// walks each request once per game update (wait for the asset, wait for the region, create,
// place in the physics step, report) and tells the pack streaming which assets it waits for.
// Per-frame work only tries the locks; a busy lock means "retry on a later frame".
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/sync.h"

class ZWMap;

enum BGContentState : int32_t {
    kBGNoAsset = 2,
    kBGNoVariant = 3,
    kBGSpawnFailed = 4,
    kBGCancelled = 5,
    kBGWaitAsset = 6,
    kBGWaitRegion = 7,
    kBGCreate = 8,
    kBGWaitPlace = 9,
    kBGPlaced = 10,
};

struct BGContentRequest;
using BGContentCallback = void (*)(BGContentRequest* request);

struct BGContentRequest {
    Vec4 position;
    Vec4 vector2, vector3;
    int32_t region;
    int32_t asset;  // group << 16 | index, -1 none
    int32_t contentUid;
    int32_t ownerKey;
    int32_t state;
    BGContentCallback callback;
    uint32_t callbackData;
    uint32_t live;
    int32_t collisionLayer;
    bool keptThroughRespawn;  // asked for by the respawn running now: its own drop leaves it
};

// What the queue needs of the game, the models and physics (filled at start-up).
struct BGContentServices {
    // New content item of the asset at the placement in the region's area; its index, -1 failed.
    int (*spawnContent)(ZWMap& map, int32_t asset, const Vec4& position, const Vec4& v2, const Vec4& v3, uint32_t areaWord);
    void (*hideModel)(uint32_t handle);
    void (*showModel)(uint32_t handle);
    void (*resetAnimation)(uint32_t handle);
    void (*deleteModel)(uint32_t handle);
    // Inside the physics step: the placed item gets its body (motion 1 or 2) in the given layer.
    void (*onContentPlaced)(ZWMap& map, int content, uint32_t handle);
    void (*createContentBody)(ZWMap& map, int content, int32_t collisionLayer);
    void (*hideContentItem)(ZWMap& map, int content);
    int32_t (*playerOwnerKey)();  // -1 without a player
};
extern BGContentServices g_BGContentServices;

// The game's count and flag of background-created content items.
struct GameCreatedItemsState {
    int32_t count;
    int32_t flag;
};
extern GameCreatedItemsState GameCreatedItems;

class BGContentQueue {
public:
    static constexpr int kCapacity = 256;
    ~BGContentQueue() { Destroy(); }

    // The caller holds Lock(). 0 when full or the region is negative.
    int Add(int32_t contentUid, int32_t ownerKey, const Vec4& position, const Vec4& v2, const Vec4& v3, int32_t region,
            int32_t asset, uint32_t live, int32_t collisionLayer, BGContentCallback callback, uint32_t callbackData,
            int alreadyCreated, bool keptThroughRespawn = false);
    int AddLocked(int32_t ownerKey, const Vec4& position, const Vec4& v2, const Vec4& v3, int32_t region, int32_t asset,
                  uint32_t live, int32_t collisionLayer, BGContentCallback callback, uint32_t callbackData);
    int AddForContent(ZWMap& map, int32_t ownerKey, int content, BGContentCallback callback, uint32_t callbackData);
    // The state of the request, 0 when none, 1 while the lock is busy. A request without a callback
    // is freed once its final state has been read.
    int TryGetResult(int32_t ownerKey, BGContentCallback callback, int32_t asset);
    int Find(int32_t ownerKey, BGContentCallback callback, int32_t asset);
    int HasOwner(int32_t ownerKey);
    int UpdateWithMap(ZWMap& map);
    int Update(ZWMap& map);
    void PlaceCreated(ZWMap& map);
    void CancelRegion(ZWMap& map, int region);
    void CollectWantedAssets(KLTArrayOf<uint32_t>& list);
    void Clear(ZWMap* map = nullptr);
    void Reset(ZWMap* map = nullptr);
    // Drops every request not kept through the respawn (without their callbacks, as a reset does); the kept ones
    // are kept once, a later respawn drops them.
    void DropRequestsNotKept();
    void ClearWanted();
    void Destroy(ZWMap* map = nullptr);

    int Count() const { return m_count; }
    const BGContentRequest* At(int i) const { return i >= 0 && i < m_count ? m_requests[i] : nullptr; }
    CriticalSection& Lock() { return m_lock; }

private:
    void CreateItem(ZWMap& map, BGContentRequest& r);
    void RemoveAt(int i);
    void Want(int32_t asset);

    BGContentRequest* m_requests[kCapacity] = {};
    int m_count = 0;
    int m_current = 0;
    KLTArrayOf<uint32_t> m_wanted[2] = {};
    CriticalSection m_lock;
    CriticalSection m_gate;  // the creation gate
};

// The game's queue.
BGContentQueue& GetBGContentQueue();

// A content item of the asset (group << 16 | slot in the group's content kind list) spawned at run time
// at the position facing forward, up as given, in the region there: a request numbered from
// 0x40000000 up, live, in collision layer 13. References above 0x7FFFFF, slots 0xFFFF and 0xFFFE, a
// slot past the kind list and a point in no region spawn nothing. 1 when queued.
int QueueContentSpawn(ZWMap& map, int32_t assetRef, const Vec3& position, const Vec3& forward, const Vec3& up);

// Shows the model of an item the queue made without making it live (it hid the model then): the owner's call once
// it takes the item. The item stays out of play otherwise (no body, its not-live flag kept). 0 without a model.
int ShowQueuedContentModel(ZWMap& map, int content);

// Registers the per-update walk of the live map's queue, the placement in the physics step's seam
// and the resets at play start and respawn; 1 on success.
int InstallBGContentQueue();
