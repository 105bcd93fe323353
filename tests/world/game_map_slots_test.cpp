#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

namespace {

int s_picks = 0, s_collects = 0, s_deviceView = 0;
std::vector<int> s_threadSlots, s_regions;

class GameMapSlots : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_QenMapPhysicsHooks;
        s_picks = s_collects = s_deviceView = 0;
        s_threadSlots.clear(), s_regions.clear();
        g_QenMapPhysicsHooks = {};
        g_QenMapPhysicsHooks.pickRayHits = [](ZWMap&, ZWRayHitRequest&) { return ++s_picks, 1; };
        g_QenMapPhysicsHooks.collectRayHits = [](ZWMap& m, ZWRayHitRequest&) {
            // The walk runs as a reader of the object lists.
            EXPECT_EQ(m.m_objectListLock.ReaderCount(), 1);
            return ++s_collects, 1;
        };
        g_QenMapPhysicsHooks.deviceViewActive = [] { return s_deviceView; };
        g_QenMapPhysicsHooks.initThreadMemory = [](int slot) { s_threadSlots.push_back(slot); };
        g_QenMapPhysicsHooks.buildRegionPhysics = [](ZWMap&, int r) { s_regions.push_back(r); };
        map.reset(new QenMap);
        ASSERT_EQ(ZWBuildRandomAct(*map, 3, 1, 6), 1);
        map->SelectArea(0);
        map->RebuildEdges();
        const ZWRect* r = map->GetRect(0);
        inside = MakeVec3((r->x1 + r->x2) * 0.5f, (r->y1 + r->y2) * 0.5f, r->base - 10.0f);  // 10 above the floor
    }
    void TearDown() override {
        g_QenMapPhysicsHooks = saved;
        MapDataLoaded = 0;
        map->ClearContents();
    }
    ZWRayHitRequest Request(const Vec3& start, int region = 0) const {
        ZWRayHitRequest q = {};
        q.start = start;
        q.end = MakeVec3(start.x + 100.0f, start.y, start.z);
        q.region = region;
        q.regionFound = -1;
        return q;
    }
    QenMapPhysicsHooks saved;
    std::unique_ptr<QenMap> map;
    Vec3 inside;
};

// The physics forms answer only with the map data loaded, the device view off, a region given and
// the start inside a rectangle; otherwise the rectangle map does (or the request is refused).
TEST_F(GameMapSlots, RayRequestsGoToThePhysicsWorldOnlyWhenItMayServe) {
    struct Case {
        int loaded, deviceView, region;
        bool startInside, physics;
    } cases[] = {
        {1, 0, 0, true, true},  {0, 0, 0, true, false},   {1, 1, 0, true, false},
        {1, 0, -1, true, false}, {1, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        MapDataLoaded = c.loaded, s_deviceView = c.deviceView;
        s_picks = s_collects = 0;
        Vec3 start = c.startInside ? inside : MakeVec3(1e7f, 1e7f, 0.0f);
        ZWRayHitRequest pick = Request(start, c.region), walk = Request(start, c.region);
        ZWMap& base = *map;
        base.PickRayHits(pick);
        base.CollectRayHits(walk);
        EXPECT_EQ(s_picks, c.physics ? 1 : 0) << c.loaded << c.deviceView << c.region << c.startInside;
        EXPECT_EQ(s_collects, c.physics ? 1 : 0);
    }
    EXPECT_EQ(map->m_objectListLock.ReaderCount(), 0);
}

// Each task thread sets up its physics thread memory (slot thread + 2) on its first job only.
TEST_F(GameMapSlots, RegionPhysicsJobsSetUpThreadMemoryOncePerThread) {
    ZWMap& base = *map;
    base.RunRegionPhysicsJob(0, 4);
    base.RunRegionPhysicsJob(0, 5);
    base.RunRegionPhysicsJob(3, 6);
    EXPECT_EQ(s_threadSlots, (std::vector<int>{2, 5}));
    EXPECT_EQ(s_regions, (std::vector<int>{4, 5, 6}));
}

}  // namespace

namespace {

std::vector<std::string> s_tags;

// The device view's tags: the first non-zero identity that names an object decides; a content
// item's model takes its index and the kind its flags and asset give.
TEST_F(GameMapSlots, DeviceViewTagsTakeTheFirstExistingIdentity) {
    QenDeviceTagHooks saved = g_QenDeviceTagHooks;
    s_tags.clear();
    g_QenDeviceTagHooks = {};
    g_QenDeviceTagHooks.setUid = [](uint32_t h, uint32_t u) { s_tags.push_back("uid " + std::to_string(h) + " " + std::to_string(u)); };
    g_QenDeviceTagHooks.setContentIndex = [](uint32_t h, int32_t c) { s_tags.push_back("content " + std::to_string(h) + " " + std::to_string(c)); };
    g_QenDeviceTagHooks.setContentKind = [](int32_t k, uint32_t h, int32_t) { s_tags.push_back("kind " + std::to_string(h) + " " + std::to_string(k)); };
    ASSERT_GT(map->GetContentCount(), 1);
    const uint32_t uid = map->GetContent(1)->uid;
    map->TagModelByIdentity(5, uid, 1, 0, 7);   // the uid wins
    map->TagModelByIdentity(0, 0, 1, 0, 8);     // then the content index
    map->TagModelByIdentity(0, 0x7FFFFFF, 1, 0, 9);  // an unknown uid tags nothing
    ZWContent* c = map->GetContent(1);
    c->flags &= ~0x84u;
    c->words1[2] = 5;  // linked: a plain content tag
    map->TagContentModel(1, 10);
    c->words1[2] = 0xFFFFFFFFu;  // unlinked and not damageable: index only
    map->TagContentModel(1, 11);
    EXPECT_EQ(s_tags, (std::vector<std::string>{"uid 7 " + std::to_string(uid), "content 8 1", "content 10 1", "kind 10 1",
                                                "content 11 1"}));
    g_QenDeviceTagHooks = saved;
}

}  // namespace

namespace {

struct ContentStateWorld {
    int damageable = -1, hasMaterial = 0, damageWord = 0, parts = 0, textureFlagged = -1, presetEvents = 0;
    QenDamageMaterial material = {};
    std::vector<std::string> calls;
} s_world;

// A content item's state follows its asset's damage material: the flags, the damage tag of a class-8
// material, the restarted tracked sound and the packed bits of a breakable item with preset events.
TEST_F(GameMapSlots, ContentStateFollowsTheDamageMaterialOfItsAsset) {
    const QenDeviceTagHooks savedTags = g_QenDeviceTagHooks;
    const QenDamageableHooks savedDamage = g_QenDamageableHooks;
    const QenContentStateHooks savedState = g_QenContentStateHooks;
    g_QenDeviceTagHooks = {};
    g_QenDeviceTagHooks.setDamageKind = [](uint32_t h, int32_t k) {
        s_world.calls.push_back("damage " + std::to_string(h) + " " + std::to_string(k));
    };
    g_QenDeviceTagHooks.firstPartTextureFlagged = [](uint32_t, uint32_t flag) {
        EXPECT_EQ(flag, 0x8u);
        return s_world.textureFlagged;
    };
    g_QenDamageableHooks.findIndex = [](int) { return s_world.damageable; };
    g_QenDamageableHooks.partCount = [](int) { return s_world.parts; };
    g_QenDamageableHooks.damageWordSet = [](int) { return s_world.damageWord; };
    g_QenDamageableHooks.assetDamageMaterial = [](const ZWAsset&, QenDamageMaterial& m) {
        m = s_world.material;
        return s_world.hasMaterial;
    };
    g_QenContentStateHooks.hasPresetEvents = [](QenMap&, int) { return s_world.presetEvents; };
    g_QenContentStateHooks.setTrackedSound = [](QenMap&, int c, float s) {
        s_world.calls.push_back("sound " + std::to_string(c) + " " + std::to_string(s));
    };
    ZWContent* c = map->GetContent(1);
    ASSERT_TRUE(c);
    ZWAsset* asset = map->GetAssetOfKind(5, c->assetRef);
    ASSERT_TRUE(asset);
    struct Case {
        int damageable, hasMaterial;
        QenDamageMaterial material;
        int damageWord;
        uint32_t assetFlags;
        int presetEvents, parts, textureFlagged;
        uint32_t flags, word4;
        std::vector<std::string> calls;
    } cases[] = {
        // No damageable object and no material: both flags go, the bits stay.
        {-1, 0, {}, 0, 0x1u, 1, 1, 0, 0, 0x7C001u, {"sound 1 1.000000"}},
        // A damaged class-8 kind-7 breakable item with preset events and an opaque first part.
        {4, 1, {0x4u, 8, 7}, 1, 0x10000001u, 1, 2, 0, 0x80u | 0x1000u | 0x4000u, 0x1801u,
         {"damage 9 1", "sound 1 1.000000"}},
        // Undamaged kind 7 gives tag 2; a texture with the flag keeps the bits.
        {4, 1, {0, 8, 7}, 0, 0x2u, 1, 2, 1, 0x80u, 0x7C001u, {"damage 9 2", "sound 1 1.000000"}},
        // Kind 9 gives tag 2; without a collision flag the bits stay.
        {4, 1, {0, 8, 9}, 1, 0, 1, 2, 0, 0x80u, 0x7C001u, {"damage 9 2", "sound 1 1.000000"}},
        // Another class writes no tag; a record without parts keeps the bits.
        {4, 1, {0, 3, 7}, 1, 0x1u, 1, 0, 0, 0x80u, 0x7C001u, {"sound 1 1.000000"}},
        // Without preset events the bits stay.
        {4, 0, {}, 0, 0x1u, 0, 2, 0, 0x80u, 0x7C001u, {"sound 1 1.000000"}},
    };
    const uint32_t kept = c->flags & ~(0x80u | 0x1000u | 0x4000u);
    for (const Case& k : cases) {
        s_world = {};
        s_world.damageable = k.damageable, s_world.hasMaterial = k.hasMaterial, s_world.material = k.material;
        s_world.damageWord = k.damageWord, s_world.parts = k.parts, s_world.textureFlagged = k.textureFlagged;
        s_world.presetEvents = k.presetEvents;
        asset->flags = k.assetFlags;
        c->flags = kept | 0x80u | 0x1000u;
        c->word4 = 0x7C001u;
        map->RefreshContentState(1, 9);
        EXPECT_EQ(c->flags, kept | k.flags) << k.damageable << " " << k.material.kind;
        EXPECT_EQ(c->word4, k.word4) << k.damageable << " " << k.material.kind;
        EXPECT_EQ(s_world.calls, k.calls);
    }
    // Without the tracked-sound bit no sound restarts.
    s_world = {};
    c->word4 = 0;
    map->RefreshContentState(1, 9);
    EXPECT_TRUE(s_world.calls.empty());
    g_QenDeviceTagHooks = savedTags;
    g_QenDamageableHooks = savedDamage;
    g_QenContentStateHooks = savedState;
}

// A built model names its object by position: item, uid, content, connected content; a content
// item's model gets its tag and kind, then its identity.
TEST_F(GameMapSlots, BuiltModelsAreTaggedWithTheObjectTheyShow) {
    const QenDeviceTagHooks savedTags = g_QenDeviceTagHooks;
    s_tags.clear();
    g_QenDeviceTagHooks = {};
    g_QenDeviceTagHooks.setContentIndex = [](uint32_t h, int32_t c) { s_tags.push_back("content " + std::to_string(h) + " " + std::to_string(c)); };
    g_QenDeviceTagHooks.setConnectedIndex = [](uint32_t h, int32_t c) { s_tags.push_back("connected " + std::to_string(h) + " " + std::to_string(c)); };
    g_QenDeviceTagHooks.setContentKind = [](int32_t k, uint32_t h, int32_t) { s_tags.push_back("kind " + std::to_string(h) + " " + std::to_string(k)); };
    ZWContent* c = map->GetContent(1);
    ASSERT_TRUE(c);
    c->flags &= ~0x84u;
    c->words1[2] = 5;
    ZWMap& base = *map;
    if (map->GetConnectedContent(1)) {
        base.OnRegionModelAdded(0, 0, 0, 1, 0, 3);  // a segment run: its connected item
        ASSERT_FALSE(s_tags.empty());
        EXPECT_EQ(s_tags.back(), "connected 3 1");
    }
    s_tags.clear();
    base.OnRegionModelAdded(0, 0, 0, 0x7FFF, 0, 3);  // a connected item that does not exist
    EXPECT_TRUE(s_tags.empty());
    base.OnGameRegionModelAdded(1, 0, 4);
    EXPECT_EQ(s_tags, (std::vector<std::string>{"content 4 1", "kind 4 1", "content 4 1"}));
    g_QenDeviceTagHooks = savedTags;
}

}  // namespace

namespace {

int32_t s_removedEntry = -1;
uint32_t s_removedValue = 0, s_suspendedHandle = 0;

}  // namespace

// Removing an indexed entry tells the game which entry went with its value and releases the
// entry's model handle.
TEST_F(GameMapSlots, RemovedIndexedEntryReleasesItsModelHandle) {
    const QenMapGameHooksTable savedGame = QenMapGameHooks;
    QenMapGameHooks.indexedEntryRemoved = [](int32_t entry, uint32_t value) { s_removedEntry = entry, s_removedValue = value; };
    g_QenMapPhysicsHooks.suspendBodyCollision = [](uint32_t handle) { s_suspendedHandle = handle; };
    map->RemoveIndexedEntry(0x55u, 4, 0x1234u);
    QenMapGameHooks = savedGame;
    EXPECT_EQ(s_removedEntry, 4);
    EXPECT_EQ(s_removedValue, 0x55u);
    EXPECT_EQ(s_suspendedHandle, 0x1234u);
}
