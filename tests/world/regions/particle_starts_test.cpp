// Particle-system starts by definition name, restarts of placed instances, and the region build
// that restarts its instances.
#include <gtest/gtest.h>

#include <cstring>

#include "../map_fixture.h"
#include "app/core/hash.h"
#include "world/sections/map_data_store.h"

namespace {

class ParticleStarts : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        ZWResetParticleSystems();
        ZWMapDataStore* store = ZWGetMapDataStore(*map);
        ASSERT_NE(store, nullptr);
        store->textures[0].push_back({});
        ZWSetName(store->textures[0][0].path, 256, "textures\\spark.dds");
        AddDefinition("spark", 0, 0xFFFFFFFFu);       // one asset
        AddDefinition("smoke", 0, 0);                  // two
        AddDefinition("broken", 0, 5);                 // names a texture entry that is missing
        AddDefinition("none", 0xFFFFFFFFu, 0xFFFFFFFFu);
        room = AddRect(0, 0, 100, 100, -20, 180);
    }
    void TearDown() override {
        ZWResetParticleSystems();
        MapFixture::TearDown();
    }
    void AddDefinition(const char* name, uint32_t a, uint32_t b) {
        ZWParticleSystemDef d = {};
        d.words[0] = a, d.words[1] = b;
        ZWSetName(d.name, sizeof d.name, name);
        d.nameHash = HashFileName(d.name);
        map->m_particleSystemDefs.PushBack(d);
    }
    static ZWParticlePlacement At(float x, float y, float z) {
        ZWParticlePlacement p = {};
        p.position = {x, y, z, 0};
        p.count = 12;
        return p;
    }
    // A placed instance of the current area running `system`, with its two children.
    int AddInstance(const char* system, const char* emission, const char* burst, uint32_t flags) {
        auto& column = map->m_particleSystems;
        const int a = map->GetCurrentArea();
        ++column.count[a];
        EXPECT_TRUE(column.GrowToCount(a, 16));
        const int i = column.count[a] - 1;
        ZWParticleSystemInstance* p = column.At(a, i);
        std::memset(static_cast<void*>(p), 0, sizeof *p);
        p->position = {50, 50, 0, 0};
        p->particleCount = uint32_t(-1);
        p->flags = flags;
        ZWSetName(p->systemName, sizeof p->systemName, system);
        ZWSetName(p->emissionName, sizeof p->emissionName, emission);
        ZWSetName(p->burstName, sizeof p->burstName, burst);
        p->emissionCount = 4, p->burstCount = 2;
        return i;
    }
    int room = -1;
};

}  // namespace

// Starting by name: the definition's assets resolve or the start fails with (0, 0); a system in a
// rectangle is clipped to its heights, one outside keeps the manager's defaults; the children start
// by name and attach, the second turned round.
TEST_F(ParticleStarts, StartsByNameWithAssetsClipsAndChildren) {
    struct Case {
        const char* name;
        float x;
        bool live;
        int32_t assets[2];
        float upper, lower;
    } cases[] = {
        {"spark", 50, true, {1, -1}, 180, -20},
        {"smoke", 50, true, {1, 1}, 180, -20},
        {"spark", 500, true, {1, -1}, kZWParticleNoClipUpper, kZWParticleNoClipLower},
        {"none", 50, true, {-1, -1}, 180, -20},
        {"broken", 50, false, {0, 0}, 0, 0},
        {"missing", 50, false, {0, 0}, 0, 0},
        {"", 50, false, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZWParticleSystemHandle h = {7, 7};
        map->StartParticleSystem(c.name, At(c.x, 50, 10), "smoke", 3, 0.5f, "spark", 2, 0.25f, h);
        const ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
        ASSERT_EQ(r != nullptr, c.live);
        if (!r) {
            EXPECT_EQ(h.id, 0u);
            EXPECT_EQ(h.slot, 0u);
            continue;
        }
        EXPECT_EQ(r->state, 2u);
        EXPECT_EQ(r->desc.assets[0], c.assets[0]);
        EXPECT_EQ(r->desc.assets[1], c.assets[1]);
        EXPECT_EQ(r->desc.count, 12);
        EXPECT_EQ(r->desc.childValues[0], 3u);
        EXPECT_FLOAT_EQ(r->desc.childFloats[1], 0.25f);
        EXPECT_FLOAT_EQ(r->clipUpper, c.upper);
        EXPECT_FLOAT_EQ(r->clipLower, c.lower);
        const ZWParticleSystemRecord* first = ZWGetParticleSystem(r->children[0]);
        const ZWParticleSystemRecord* second = ZWGetParticleSystem(r->children[1]);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->desc.value, 3u);
        EXPECT_TRUE(first->flags & kZWParticleChild);
        EXPECT_FLOAT_EQ(first->childAngles[0], 0.0f);
        EXPECT_FLOAT_EQ(second->childAngles[0], 180.0f);
        EXPECT_FLOAT_EQ(second->childAngles[1], 180.0f);
        EXPECT_NE(r->children[0].slot, r->children[1].slot);  // two systems, not one linked twice
        EXPECT_EQ(r->linkValues[0], 3u);
        EXPECT_EQ(r->linkValues[1], 2u);
    }
    // A child value of 0 starts no child.
    ZWParticleSystemHandle child;
    map->CreateParticleSystemByName("spark", 0, child);
    EXPECT_FALSE(ZWIsParticleSystemLive(child));
}

// Restarting an instance releases its running system first, takes the count -1 as 0 and copies the
// instance's switch into the system; an instance without a definition ends with (0, 0).
TEST_F(ParticleStarts, RestartReleasesAndCopiesTheSwitch) {
    const int on = AddInstance("spark", "smoke", "", 0);
    const int off = AddInstance("smoke", "", "spark", 1);
    const int none = AddInstance("missing", "", "", 0);
    ZWParticleSystemHandle h;
    map->RestartParticleSystemInstance(on, h);
    const int afterFirst = ZWLiveParticleSystemCount();
    EXPECT_EQ(afterFirst, 2);  // the system and its first child
    map->RestartParticleSystemInstance(on, h);
    EXPECT_EQ(ZWLiveParticleSystemCount(), 3);  // the old system went, its child stays with the manager
    const ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(map->m_particleSystems.At(0, on)->systemId, h.id);
    EXPECT_EQ(map->m_particleSystems.At(0, on)->systemSlot, h.slot);
    EXPECT_EQ(r->state, 1u);
    EXPECT_EQ(r->desc.count, 0);
    EXPECT_TRUE(r->flags & kZWParticleEnabled);
    EXPECT_TRUE(ZWIsParticleSystemLive(r->children[0]));
    EXPECT_FALSE(ZWIsParticleSystemLive(r->children[1]));

    map->RestartParticleSystemInstance(off, h);
    r = ZWGetParticleSystem(h);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->flags & kZWParticleEnabled);
    EXPECT_EQ(r->mode, 0);
    EXPECT_TRUE(ZWIsParticleSystemLive(r->children[1]));

    map->RestartParticleSystemInstance(none, h);
    EXPECT_EQ(h.slot, 0u);
    EXPECT_EQ(map->m_particleSystems.At(0, none)->systemSlot, 0u);
}

// Switching an instance sets its own flag always and the running system only while its slot
// still holds the instance's system.
TEST_F(ParticleStarts, SwitchReachesOnlyTheSystemStillInTheSlot) {
    const int i = AddInstance("spark", "", "", 0);
    ZWParticleSystemHandle h;
    map->RestartParticleSystemInstance(i, h);
    ZWParticleSystemRecord* r = ZWGetParticleSystem(h);
    ASSERT_NE(r, nullptr);
    map->ZWMap::EnableParticleSystem(i, 0);
    EXPECT_TRUE(map->m_particleSystems.At(0, i)->flags & 1u);
    EXPECT_FALSE(r->flags & kZWParticleEnabled);
    map->ZWMap::EnableParticleSystem(i, 1);
    EXPECT_FALSE(map->m_particleSystems.At(0, i)->flags & 1u);
    EXPECT_TRUE(r->flags & kZWParticleEnabled);
    // A stale id: the slot now holds another system, which stays as it is.
    map->m_particleSystems.At(0, i)->systemId = h.id + 1;
    map->ZWMap::EnableParticleSystem(i, 0);
    EXPECT_TRUE(map->m_particleSystems.At(0, i)->flags & 1u);
    EXPECT_TRUE(r->flags & kZWParticleEnabled);
}

// A region's build starts its placed instances: each gets a running system.
TEST_F(ParticleStarts, RegionBuildRestartsItsInstances) {
    ASSERT_EQ(map->SetRegionCount(1), 1);
    const int i = AddInstance("spark", "", "", 0);
    map->GetRegion(0)->particleSystems.PushBack(i);
    map->m_regionBuild.progress[6] = 0;
    map->StartRegionParticleSystems(0);
    const ZWParticleSystemInstance* p = map->m_particleSystems.At(0, i);
    const ZWParticleSystemHandle running = {p->systemId, p->systemSlot};
    EXPECT_TRUE(ZWIsParticleSystemLive(running));
    EXPECT_EQ(ZWParticleSystemStarts(), 1);
    // Unloading the region releases it, so streaming a region in and out keeps no slot.
    map->UnloadRegion(0);
    EXPECT_FALSE(ZWIsParticleSystemLive(running));
    EXPECT_EQ(ZWLiveParticleSystemCount(), 0);
}

// Table links: an entry is linked only when its slot is 1..1024 and holds its id, and only to a
// live child, which is then marked; A sets the first child, B the second, each with its value.
TEST_F(ParticleStarts, TableLinksNeedAMatchingEntryAndALiveChild) {
    ZWParticleSystemHandle parent, child, dead;
    map->CreateParticleSystemByName("spark", 1, parent);
    map->CreateParticleSystemByName("smoke", 1, child);
    map->CreateParticleSystemByName("spark", 1, dead);
    ZWReleaseParticleSystem(dead.id, dead.slot, 1);
    ASSERT_TRUE(ZWIsParticleSystemLive(parent) && ZWIsParticleSystemLive(child));
    struct Case {
        const char* name;
        uint32_t id, slot;
        ZWParticleSystemHandle child;
        bool second;
        int linked;
    } cases[] = {
        {"wrong id", parent.id + 7, parent.slot, child, false, 0},
        {"slot 0", parent.id, 0, child, false, 0},
        {"slot 1025", parent.id, kZWParticleSlots + 1, child, true, 0},
        {"dead child", parent.id, parent.slot, dead, false, 0},
        {"first", parent.id, parent.slot, child, false, 1},
        {"second", parent.id, parent.slot, child, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZWParticleSystemRecord* p = ZWGetParticleSystem(parent);
        ZWParticleSystemRecord* k = ZWGetParticleSystem(child);
        p->children[0] = p->children[1] = {};
        p->linkValues[0] = p->linkValues[1] = 0;
        k->flags &= ~kZWParticleChild;
        const int got = c.second ? ParticleSystemTable::SetLinkB(c.id, c.slot, c.child, 44)
                                 : ParticleSystemTable::SetLinkA(c.id, c.slot, c.child, 44);
        EXPECT_EQ(got, c.linked);
        const int which = c.second ? 1 : 0;
        EXPECT_EQ(p->children[which].slot, c.linked ? child.slot : 0u);
        EXPECT_EQ(p->children[1 - which].slot, 0u);
        EXPECT_EQ(p->linkValues[which], c.linked ? 44u : 0u);
        EXPECT_EQ((k->flags & kZWParticleChild) != 0, c.linked == 1);
    }
}
