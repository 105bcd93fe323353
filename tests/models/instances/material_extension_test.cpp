// The game material extension on a model's part materials: its initial values, which setters raise the material's
// change counter, which reach attached child models, and the refusals of GetOrCreate.
#include "models/instances/model_material_tags.h"
#include "models/instances/model_update.h"

#include "tests/models/model_fixture.h"

namespace {

class MaterialExtension : public ModelTableTest {
protected:
    uint32_t Stamp(ModelInstanceHandle h, int32_t part) { return GetModelInstancePartMaterial(h, part)->changeCounter; }
};

TEST_F(MaterialExtension, ANewExtensionNamesNoRecordAndHasTheDefaultDither) {
    const ModelInstanceHandle h = MakeInstance(2);
    QenMaterialExtension* e = QenMaterialExtension::GetOrCreate(1, h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(QenMaterialExtension::GetOrCreate(1, h), e) << "the slot's extension is kept";
    for (int32_t index : {e->contentIndex, e->connectedIndex, e->edgeIndex, e->rectangleIndex, e->itemIndex})
        EXPECT_EQ(index, -1);
    EXPECT_EQ(e->dither[0], 20.0f);
    EXPECT_EQ(e->dither[1], 100.0f);
    EXPECT_EQ(e->dither[2], 0.0f);
    EXPECT_EQ(e->dither[3], 1.0f);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(e->highlightSource, 0);
    EXPECT_EQ(e->owner, GetModelInstancePartMaterial(h, 1));
    int light = 0;
    e->heroLight = reinterpret_cast<const LightRecord*>(&light);
    e->ResetState();
    EXPECT_EQ(e->heroLight, nullptr);
}

TEST_F(MaterialExtension, GetOrCreateRefusesBadIndicesAndHandles) {
    const ModelInstanceHandle h = MakeInstance(2);
    EXPECT_EQ(QenMaterialExtension::GetOrCreate(-1, h), nullptr);
    EXPECT_EQ(QenMaterialExtension::GetOrCreate(2, h), nullptr) << "an index at the part count";
    EXPECT_EQ(QenMaterialExtension::GetOrCreate(0, 0), nullptr);
    EXPECT_EQ(QenMaterialExtension::GetOrCreate(0, -3), nullptr);
    const ModelInstanceHandle bare = MakeInstance(0);
    EXPECT_EQ(QenMaterialExtension::GetOrCreate(0, bare), nullptr) << "no part materials";
    EXPECT_EQ(SetModelContentIndex(0, 5), 0);
}

TEST_F(MaterialExtension, SettersRaiseTheStampAsTheValueReachesTheBatch) {
    const ModelInstanceHandle h = MakeInstance(2);
    ASSERT_EQ(SetModelScanHidden(h, 1), 1);
    uint32_t before = Stamp(h, 0);
    SetModelScanHidden(h, 1);
    EXPECT_EQ(Stamp(h, 0), before) << "the same scan-hidden value";
    SetModelScanHidden(h, 2);
    EXPECT_EQ(Stamp(h, 0), before + 1);
    before = Stamp(h, 1);
    SetModelContentIndex(h, 7);
    SetModelContentIndex(h, 7);
    EXPECT_EQ(Stamp(h, 1), before + 2) << "the content index always raises it";
    before = Stamp(h, 0);
    SetModelContentHighlight(1, h, 9);
    SetModelContentHighlight(1, h, 10);
    EXPECT_EQ(Stamp(h, 0), before + 1) << "only a new highlight source";
    EXPECT_EQ(GetModelMaterialTag(h, 0)->contentIndex, 10);
    before = Stamp(h, 0);
    const float water[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SetModelWaterValues(h, water);
    SetModelClipDitherFade(h, 0.25f, 0.5f);
    SetModelUidTag(h, 0x1234u);
    EXPECT_EQ(Stamp(h, 0), before) << "values the batch does not hold";
    EXPECT_EQ(GetModelMaterialTag(h, 1)->dither[2], 0.25f);
    EXPECT_EQ(GetModelMaterialTag(h, 1)->water[7], 8.0f);
    SetModelHighlightRecord(h, &before);
    EXPECT_EQ(GetModelMaterialTag(h, 1)->highlightSource, kHighlightRecord);
    before = Stamp(h, 0);
    SetModelClipDither(h, 1);
    SetModelClipDither(h, 1);
    EXPECT_EQ(Stamp(h, 0), before + 1);
    EXPECT_TRUE(GetModelMaterialTag(h, 1)->flags & kQenExtClipDither);
    // The glow is not set on a device-marked part.
    SetModelPartDeviceMarked(h, 0);
    SetModelPartWaterGlow(h, 0, water);
    SetModelPartWaterGlow(h, 1, water);
    EXPECT_FALSE(GetModelMaterialTag(h, 0)->flags & kQenExtWaterGlow);
    EXPECT_TRUE(GetModelMaterialTag(h, 1)->flags & kQenExtWaterGlow);
}

TEST_F(MaterialExtension, TheDeviceTagReachesAttachedChildrenTheOtherSettersDoNot) {
    const ModelInstanceHandle parent = MakeInstance(1), child = MakeInstance(2);
    ModelInstanceRecord* r = ResolveModelInstance(parent);
    r->children[0] = uint32_t(child);
    r->children[1] = uint32_t(parent);  // a model attached below itself is not walked twice
    r->childCount = 2;
    SetModelContentIndex(parent, 4);
    EXPECT_EQ(GetModelMaterialTag(child, 0), nullptr);
    SetModelDeviceTag(parent, 3);
    EXPECT_EQ(GetModelMaterialTag(parent, 0)->deviceTag, 3);
    for (int32_t part : {0, 1}) {
        ASSERT_NE(GetModelMaterialTag(child, part), nullptr);
        EXPECT_EQ(GetModelMaterialTag(child, part)->deviceTag, 3);
        EXPECT_EQ(GetModelMaterialTag(child, part)->contentIndex, -1);
    }
}

}  // namespace

// The game update's model step each update: the hero light goes, the extensions the game keeps on a material stay
// (the game's own, the dirt, the face's normal-map blender) with what they hold, and one not kept is released.
TEST_F(MaterialExtension, TheUpdateStepClearsTheHeroLightAndKeepsWhatTheGameKeeps) {
    const ModelInstanceHandle h = MakeInstance(2);
    ASSERT_EQ(SetModelContentIndex(h, 4), 1);
    EnvironmentSettings dirt{};
    ASSERT_EQ(SetModelInstanceProceduralTexture(h, -1, &dirt), 1);
    ASSERT_EQ(AttachNormalMapBlender(h, 0, 0, 7, nullptr, 0), 1);
    int light = 0;
    ASSERT_EQ(AttachModelHeroLight(h, reinterpret_cast<const LightRecord*>(&light)), 1);
    KLMaterial* m = GetModelInstancePartMaterial(h, 1);
    m->SetExtension(new KLMaterialExtension, kExtensionSlotOther);
    g_ModelUpdateCounts = {};

    for (int update = 0; update < 3; ++update) RunModelUpdateStep();

    for (int32_t part : {0, 1}) {
        SCOPED_TRACE(part);
        const KLMaterial* pm = GetModelInstancePartMaterial(h, part);
        const QenMaterialExtension* e = GetModelMaterialTag(h, part);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(pm->GetExtension(kExtensionSlotGame), e);
        EXPECT_EQ(e->contentIndex, 4);
        EXPECT_EQ(e->heroLight, nullptr) << "attached for one update only";
        EXPECT_NE(pm->GetExtension(kExtensionSlotDirt), nullptr);
        ASSERT_NE(pm->GetExtension(kExtensionSlotNormalBlend), nullptr);
        EXPECT_EQ(static_cast<const KLNormalMapBlenderMaterialExtension*>(pm->GetExtension(kExtensionSlotNormalBlend))
                      ->attachmentTexture,
                  7);
    }
    EXPECT_EQ(m->GetExtension(kExtensionSlotOther), nullptr) << "not kept: released by the first update";
    EXPECT_EQ(g_ModelUpdateCounts.updates, 3u);
    EXPECT_EQ(g_ModelUpdateCounts.released, 1u);
    EXPECT_GE(g_ModelCountSnapshot.instanceBound, 1);
    // The statistics display's line of the snapshot, cut to its buffer.
    g_ModelCountSnapshot = {5, 7, 1, 2, 3, 9, 8};
    char line[96];
    ASSERT_GT(FormatModelCountLine(line, int32_t(sizeof line)), 0);
    EXPECT_STREQ(line, "models 8/9, slots 5, textures 7, scenes 1 (3 effects), flares 2");
    char cut[8];
    EXPECT_EQ(FormatModelCountLine(cut, int32_t(sizeof cut)), 7);
    EXPECT_STREQ(cut, "models ");
    ReportModelUpdateCounts();
    EXPECT_EQ(g_ModelUpdateCounts.updates, 0u) << "the report starts the counts again";
    EXPECT_EQ(g_ModelCountSnapshot.instanceBound, 0);
}
