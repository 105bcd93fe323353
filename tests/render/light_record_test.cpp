// Light records: the empty state, the clamps of the light API, the omni axes, the active-light list with its
// full case, the light lock, and fresh change stamps for every light.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/light_record.h"
#include "render/light_set.h"

namespace {

TEST(LightRecord, ClearGivesTheEmptyState) {
    KLLight l;
    l.id = 5;
    l.kind = 2;
    l.flags = 0x30;
    l.viewMask = 3;
    l.tintScale = 7.0f;
    l.volumeSoftness = 0.0f;
    l.attachment = 4;
    l.shadowObject = 9;
    l.Clear();
    EXPECT_EQ(l.id, -1);
    EXPECT_EQ(l.kind, 0);
    EXPECT_EQ(l.flags, kLightFlagOff);
    EXPECT_EQ(l.viewMask, 0xFFFFFFFFu);
    EXPECT_EQ(l.direction.x, 1.0f);
    EXPECT_EQ(l.tint.x, 1.0f);
    EXPECT_EQ(l.tint.w, 0.0f);
    EXPECT_EQ(l.tintScale, 1.0f);
    EXPECT_EQ(l.shadowParameter, 0.0f);
    EXPECT_EQ(l.volumeSoftness, 1.0f);
    EXPECT_EQ(l.attachment, 0u);
    EXPECT_EQ(l.shadowObject, 0u);
    EXPECT_EQ(l.registered, 0);
}

TEST(LightRecord, ValidationAndPlacementClamp) {
    struct Case {
        const char* what;
        int32_t kind;
        Vec4 direction;
        float inner, outer, radialStart, radialEnd;
        Vec4 wantDirection;
        float wantInner, wantOuter, wantRadialEnd;
    } cases[] = {
        {"zero direction", kLightCircular, {0, 0, 0, 0}, 5, 9, 0, 4, {0, 0, 1, 0}, 5, 9, 4},
        {"small radii", kLightCircular, {1, 0, 0, 0}, 0.5f, 0.55f, 0, 4, {1, 0, 0, 0}, 1, 1.1f, 4},
        {"radial end 1", kLightCircular, {0, 1, 0, 0}, 5, 9, 0, 1, {0, 1, 0, 0}, 5, 9, 2},
        {"array light", kLightArray, {0, 0, 0, 0}, 0, 0, 7, 1, {0, 0, 1, 0}, 1, 1.1f, 1},
    };
    for (const Case& c : cases) {
        KLLight l;
        l.kind = c.kind;
        l.direction = c.direction;
        l.innerRadius = c.inner;
        l.outerRadius = c.outer;
        l.shape[0] = c.radialStart;
        l.shape[1] = c.radialEnd;
        l.Validate();
        EXPECT_EQ(std::memcmp(&l.direction, &c.wantDirection, 16), 0) << c.what;
        EXPECT_FLOAT_EQ(l.innerRadius, c.wantInner) << c.what;
        EXPECT_FLOAT_EQ(l.outerRadius, c.wantOuter) << c.what;
        EXPECT_FLOAT_EQ(l.shape[1], c.wantRadialEnd) << c.what;
        EXPECT_FLOAT_EQ(l.shape[0], c.radialStart) << c.what;  // a radial start of 0 may stay 0
    }
    KLLight l;
    l.InitKind(kLightCircular);
    l.SetPlacement({1, 2, 3, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 2, 0}, -3.0f, -1.0f);
    EXPECT_EQ(l.innerRadius, 0.0f);
    EXPECT_FLOAT_EQ(l.outerRadius, 0.01f);
    EXPECT_FLOAT_EQ(l.direction.z, 1.0f);
    l.Validate();
    EXPECT_FLOAT_EQ(l.innerRadius, 1.0f);
    EXPECT_FLOAT_EQ(l.outerRadius, 1.1f);
}

TEST(LightRecord, OmniLightsPointAlongZWithAxesBuiltUnlessHemisphere) {
    KLLight omni;
    omni.InitKind(kLightOmni);
    omni.SetPlacement({0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 0, 0, 0}, 10, 50);
    EXPECT_EQ(omni.direction.z, 1.0f);
    EXPECT_EQ(omni.direction.x, 0.0f);
    omni.axis1 = omni.axis2 = {};
    omni.Validate();
    EXPECT_FLOAT_EQ(omni.axis1.x, 1.0f);
    EXPECT_FLOAT_EQ(omni.axis2.y, 1.0f);
    KLLight hemi = omni;
    hemi.flags |= kLightFlagHemisphere;
    hemi.axis1 = {0, 0, 1, 0};
    hemi.axis2 = {1, 0, 0, 0};
    hemi.Validate();
    EXPECT_EQ(hemi.axis1.z, 1.0f);
    EXPECT_EQ(hemi.axis2.x, 1.0f);
    // A fixed-colour light reads (1, 0, 1, 10).
    const Vec4* colour = nullptr;
    hemi.flags |= kLightFlagFixedColour;
    hemi.GetParamPointers(nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(colour->w, 10.0f);
    EXPECT_EQ(colour->y, 0.0f);
}

TEST(LightRecord, ActiveListTakesEachLightOnceAndRefusesTheOneTooMany) {
    EmptyActiveLightSlots();
    std::vector<KLLight> lights(kActiveLightSlots + 1);
    for (KLLight& l : lights) l.InitKind(kLightOmni);
    EXPECT_EQ(RegisterActiveLight(&lights[0]), 0);
    EXPECT_EQ(RegisterActiveLight(&lights[1]), 1);
    EXPECT_EQ(RegisterActiveLight(&lights[0]), 0);  // twice: its earlier slot cleared, the lowest free taken
    int held = 0;
    for (KLLight* s : ActiveLights) held += s == &lights[0];
    EXPECT_EQ(held, 1);
    EmptyActiveLightSlots();
    for (int32_t i = 0; i < kActiveLightSlots; ++i) {
        lights[size_t(i)].SetActive(1);
        EXPECT_EQ(lights[size_t(i)].registered, 1);
    }
    KLLight& extra = lights.back();
    KLLight* before[kActiveLightSlots];
    std::memcpy(before, ActiveLights, sizeof before);
    extra.SetActive(1);
    EXPECT_EQ(extra.registered, 0) << "refused, so not marked registered";
    EXPECT_EQ(std::memcmp(before, ActiveLights, sizeof before), 0) << "no slot changed";
    EXPECT_EQ(RegisterActiveLight(&extra), kActiveLightSlots);
    // Once a slot frees, switching the light on again takes it.
    lights[7].SetActive(0);
    EXPECT_EQ(ActiveLights[7], nullptr);
    extra.SetActive(1);
    EXPECT_EQ(extra.registered, 1);
    EXPECT_EQ(ActiveLights[7], &extra);
    EmptyActiveLightSlots();
}

TEST(LightRecord, TheLightLockKeepsRecordsWhileTheEditorIsOpen) {
    KLLight l;
    l.InitKind(kLightOmni);
    const KLLight before = l;
    LightLock.editorOpen = 1;
    SetLightLock(1);
    EXPECT_EQ(IsLightLocked(), 1);
    l.InitKind(kLightCircular);
    l.SetColour({0, 0, 0, 0});
    const float grey[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float ambient[4];
    GetAmbientColour(ambient);
    SetAmbientColour(grey);
    float after[4];
    GetAmbientColour(after);
    EXPECT_EQ(std::memcmp(ambient, after, 16), 0);
    EXPECT_EQ(std::memcmp(&before, &l, sizeof l), 0);
    SetLightLock(0);  // the editor writes
    EXPECT_EQ(IsLightLocked(), 0);
    l.InitKind(kLightCircular);
    EXPECT_EQ(l.kind, kLightCircular);
    LightLock = LightLockWords();
}

TEST(LightRecord, EveryLightGetsANewerDistinctStamp) {
    const uint32_t saved = LightCounter;
    KLLight active;
    EmptyActiveLightSlots();
    RegisterActiveLight(&active);
    LightCounter = 10;
    MarkAllLightsChanged();
    for (int32_t i = 0; i < kLightSetRecords; ++i) EXPECT_EQ(g_LightSet.records[i].changeStamp, uint32_t(11 + i));
    EXPECT_EQ(active.changeStamp, uint32_t(11 + kLightSetRecords));
    EXPECT_EQ(LightCounter, uint32_t(10 + kLightSetRecords + 1));
    EmptyActiveLightSlots();
    LightCounter = saved;
}

} // namespace
