#include <gtest/gtest.h>

#include <cstring>

#include "render/shader/material.h"

namespace {

// Counts deletions so the tests see when the last reference went.
struct CountingExtension : KLMaterialExtension {
    explicit CountingExtension(int* deleted) : m_deleted(deleted) {}
    ~CountingExtension() override { ++*m_deleted; }
    int* m_deleted;
};

TEST(Material, ConstructsWithItsDefaults) {
    KLMaterial a, b;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.changeCounter, 0u);
    EXPECT_FLOAT_EQ(a.specularPower, 5.0f);
    EXPECT_EQ(a.probeIndex, -1);
    EXPECT_EQ(a.alphaReference, 10);
    EXPECT_EQ(a.enabled, 1);
    EXPECT_EQ(a.diffuse.owner, &a);
    EXPECT_EQ(a.reflection.owner, &a);
    EXPECT_EQ(a.normal.textures[2], -1);
    EXPECT_EQ(a.normal.samplerSlots[0], -1);
    EXPECT_FLOAT_EQ(a.emissive.colours[1][3], 1.0f);
    EXPECT_FLOAT_EQ(a.diffuse.uvTransform[2], 1.0f);
}

TEST(Material, SettersRaiseTheChangeCounterOnlyOnChangeWhereMarked) {
    const float position[4] = {1, 1, 2, 9};
    const float samePosition[4] = {1, 1, 2, 0};
    const float bounds[4] = {0, 0, 1, 1};
    const struct { const char* name; void (*call)(KLMaterial&); uint32_t first, second; } cases[] = {
        {"blend kind", [](KLMaterial& m) { m.SetBlendKind(4); }, 1, 0},
        {"blend mode", [](KLMaterial& m) { m.SetBlendMode(3); }, 1, 0},
        {"unknown blend mode", [](KLMaterial& m) { m.SetBlendMode(7); }, 0, 0},
        {"double sided", [](KLMaterial& m) { m.SetDoubleSided(); }, 1, 0},
        {"enabled", [](KLMaterial& m) { m.SetEnabled(0); }, 1, 0},
        {"probe", [](KLMaterial& m) { m.SetProbe(5, 2); }, 1, 0},
        {"gloss", [](KLMaterial& m) { m.SetGlossChannel(); }, 1, 1},
        {"specular strength", [](KLMaterial& m) { m.SetSpecularStrength(0.5f); }, 1, 1},
        {"colour bytes", [](KLMaterial& m) { m.SetColourBytes(255, 0, 51); }, 2, 2},
        {"light map", [](KLMaterial& m) { const float uv[4] = {0, 0, 1, 1}; m.SetLightMap(3, uv, 0.25f, 1.0f); }, 1, 1},
    };
    for (const auto& c : cases) {
        KLMaterial m;
        c.call(m);
        EXPECT_EQ(m.changeCounter, c.first) << c.name;
        c.call(m);
        EXPECT_EQ(m.changeCounter, c.first + c.second) << c.name;
    }
    KLMaterial m;
    m.SetProbePosition(position);
    m.SetProbePosition(samePosition);  // only the first three components count
    EXPECT_EQ(m.changeCounter, 1u);
    m.SetBlendMode(3);
    EXPECT_EQ(m.blendKind, kBlendGlass);
    m.SetColourBytes(255, 0, 51);
    EXPECT_FLOAT_EQ(m.colour[2], 0.2f);
    EXPECT_FLOAT_EQ(m.colour[3], 0.0f);
    m.SetLightMap(3, bounds, 0.25f, 1.0f);
    float p[2];
    int32_t t = 0;
    m.GetLightMap(&t, nullptr, p);
    EXPECT_EQ(t, 3);
    EXPECT_FLOAT_EQ(p[1], 0.75f);
}

TEST(Material, SpecularPowerGivesTheExponentCode) {
    const struct { float power, code; } cases[] = {{1.0f, 10.0f}, {2.0f, 10.0f}, {8.0f, 30.0f}, {16.0f, 40.0f}};
    for (const auto& c : cases) {
        KLMaterial m;
        m.SetSpecularPower(c.power);
        EXPECT_FLOAT_EQ(m.specularExponentCode, c.code) << c.power;
    }
}

TEST(Material, CopyTakesANewIdAndLeavesLightMapAndExtensionsEmpty) {
    int deleted = 0;
    auto* e = new CountingExtension(&deleted);
    const float bounds[4] = {0, 0, 1, 1};
    {
        KLMaterial a;
        a.SetBlendKind(5);
        a.SetSpecularPower(8.0f);
        a.SetLightMap(4, bounds, 0, 1);
        a.SetEnvironmentStrength(2.0f);
        a.diffuse.SetTexture(7);
        a.SetExtension(e, kExtensionSlotDirt);
        KLMaterial b(a);
        EXPECT_NE(b.id, a.id);
        EXPECT_EQ(b.changeCounter, 0u);
        EXPECT_EQ(b.blendKind, 5);
        EXPECT_FLOAT_EQ(b.specularExponentCode, 30.0f);
        EXPECT_EQ(b.diffuse.textures[0], 7);
        EXPECT_EQ(b.diffuse.owner, &b);
        EXPECT_EQ(b.normal.owner, &b);
        EXPECT_EQ(b.lightMap, 0);
        EXPECT_FLOAT_EQ(b.environmentStrength, 0.0f);
        EXPECT_EQ(b.GetExtension(kExtensionSlotDirt), nullptr);
        EXPECT_EQ(e->refCount, 1);
        b.diffuse.SetTexture(8);
        EXPECT_EQ(a.changeCounter, 5u);  // the copy's layers raise the copy's counter
        KLMaterial c;
        uint32_t before = c.id;
        c.SetExtension(e, kExtensionSlotOther);
        c = a;
        EXPECT_NE(c.id, before);
        EXPECT_NE(c.id, a.id);
        EXPECT_EQ(c.GetExtension(kExtensionSlotOther), e);  // not copied: stays as it was
        EXPECT_EQ(e->refCount, 2);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(Material, ExtensionSlotsHoldOneReferenceEach) {
    int deleted = 0;
    auto* e = new CountingExtension(&deleted);
    KLMaterial a;
    {
        KLMaterial b;
        EXPECT_EQ(a.SetExtension(e, 2), 1);
        EXPECT_EQ(a.SetExtension(e, 2), 1);  // the same extension again changes nothing
        EXPECT_EQ(e->refCount, 1);
        b.SetExtension(e, 0);
        EXPECT_EQ(e->refCount, 2);
        EXPECT_EQ(e->owner, &b);
    }
    // The material that owned it is gone: the extension no longer points at it.
    EXPECT_EQ(e->refCount, 1);
    EXPECT_EQ(e->owner, nullptr);
    e->Touch();
    EXPECT_EQ(a.SetExtension(e, 4), 0);
    EXPECT_EQ(a.SetExtension(e, -1), 0);
    EXPECT_EQ(a.GetExtension(4), nullptr);
    a.SetExtension(nullptr, 2);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(a.GetExtension(2), nullptr);

    auto* blender = new KLNormalMapBlenderMaterialExtension;
    EXPECT_EQ(blender->refCount, 0);
    EXPECT_EQ(blender->attachmentTexture, 0);
    a.SetExtension(blender, kExtensionSlotNormalBlend);
    uint32_t before = a.changeCounter;
    blender->Touch();
    EXPECT_EQ(a.changeCounter, before + 1);
}

TEST(Material, DirtExtensionStartsWithTheSettingsDefaults) {
    EnvironmentSettings defaults;
    InitEnvironmentSettings(defaults);
    auto* dirt = new KLProceduralTextureMaterialExtension;
    EXPECT_EQ(dirt->refCount, 0);
    EXPECT_EQ(dirt->owner, nullptr);
    EXPECT_EQ(dirt->word, 0u);
    EXPECT_EQ(dirt->tailWord, 0u);
    EXPECT_EQ(std::memcmp(&dirt->settings, &defaults, sizeof defaults), 0);
    EXPECT_FLOAT_EQ(dirt->settings.Float(44), 10.0f);
    EXPECT_FLOAT_EQ(dirt->settings.Float(90), 0.0f);  // outside the record
    {
        KLMaterial m;
        m.SetExtension(dirt, kExtensionSlotDirt);
        EXPECT_EQ(dirt->owner, &m);
        EXPECT_EQ(dirt->refCount, 1);
    }  // the material's release deletes it
}

TEST(Material, TextureLayersKeepTheirSamplerListsInBounds) {
    KLMaterial m;
    // AddSlot on a reflection layer that already has its sampler: -1, the counter still raised.
    EXPECT_EQ(m.reflection.AddSlot(3), 0);
    EXPECT_EQ(m.reflection.samplerCount, 1u);
    uint32_t before = m.changeCounter;
    EXPECT_EQ(m.reflection.AddSlot(4), -1);
    EXPECT_EQ(m.changeCounter, before + 1);

    // Emptying and refilling slot 0 over and over lists it once.
    for (int i = 0; i < 5; ++i) {
        m.diffuse.SetTexture(10 + i);
        m.diffuse.SetTexture(-1);
    }
    m.normal.SetTexture3(9);
    EXPECT_EQ(m.diffuse.samplerCount, 1u);
    EXPECT_EQ(m.diffuse.samplerSlots[0], 0);
    EXPECT_EQ(m.diffuse.samplerSlots[1], -1);
    EXPECT_EQ(m.normal.samplerCount, 1u);

    before = m.changeCounter;
    m.normal.SetTexture3(9);  // same handle: nothing
    EXPECT_EQ(m.changeCounter, before);
    m.emissive.SetUvTransform(0.5f, 0.25f, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(m.emissive.uvTransform[2], 1.0f);
    EXPECT_FLOAT_EQ(m.emissive.uvTransform[3], 2.0f);
    EXPECT_EQ(m.changeCounter, before + 1);
}

}  // namespace
