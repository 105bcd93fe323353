// The figure put together from the demo kit on the null device: the parts hung on the body, the hair and body
// swaps, the part colour, the shaped vertices reaching the body's buffer, and the preset head's parts.
#include "models/creator/character_creator.h"

#include "anim/anim_file_writer.h"
#include "anim/coreskeleton.h"
#include "anim/model_anim_states.h"
#include "anim/model_bone_queries.h"
#include "anim/skeleton_cache.h"
#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "tests/render/render_device_fixture.h"
#include "tools/qentara-model/creator_kit.h"

#include <filesystem>
#include <thread>

#include "app/core/engine_locks.h"

namespace {

class CreatorAssembly : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        ASSERT_EQ(InitModelInstanceTable(256), 1);
        ASSERT_EQ(CreateModelAnimTable(), 1);
        KinCoreSkeleton body;
        const KinQuaternion q = QuaternionIdentity();
        ASSERT_TRUE(BuildSkeletonFromSources(
            {{"Bip01", -1, MakeVec3(0, 0, 0), q},          {"Bip01 Pelvis", 0, MakeVec3(0, 0, 0.95f), q},
             {"Bip01 Spine1", 1, MakeVec3(0, 0, 0.4f), q}, {"Bip01 Head", 2, MakeVec3(0, 0, 0.35f), q},
             {"Bip01 L UpperArm", 2, MakeVec3(-0.2f, 0, 0.2f), q}, {"Bip01 L Forearm", 4, MakeVec3(0, 0, -0.3f), q},
             {"Bip01 L Hand", 5, MakeVec3(0, 0, -0.25f), q}, {"Bip01 R UpperArm", 2, MakeVec3(0.2f, 0, 0.2f), q},
             {"Bip01 R Forearm", 7, MakeVec3(0, 0, -0.3f), q}, {"Bip01 R Hand", 8, MakeVec3(0, 0, -0.25f), q},
             {"Bip01 L Thigh", 1, MakeVec3(-0.1f, 0, -0.05f), q}, {"Bip01 L Calf", 10, MakeVec3(0, 0, -0.45f), q},
             {"Bip01 R Thigh", 1, MakeVec3(0.1f, 0, -0.05f), q}, {"Bip01 R Calf", 12, MakeVec3(0, 0, -0.45f), q}},
            body));
        ByteWriter csf;
        WriteSkeletonFile(body, 1, csf);
        WriteFile("animations/characterskeletons/tq3_body.csf", csf.Bytes());
        ASSERT_TRUE(WriteCreatorKit(m_dir.string(), (m_dir / "animations/characterskeletons/tq3_body.csf").string()));
        InstallCreatorAssembly();
    }
    void TearDown() override {
        CharacterCreator::SetCommandTable({});
        DestroyModelAnimTable();
        FreeModelInstanceTable();
        RenderDeviceTest::TearDown();
    }
    // A creator with its body instance, built.
    std::unique_ptr<CharacterCreator> Built(const CreatorChoices& choices = {}) {
        auto c = std::make_unique<CharacterCreator>(7, CreateModelInstance(), nullptr);
        c->SetChoices(choices);
        c->Post(kCreatorBuildBaseCharacter);
        c->Update();
        return c;
    }
    static std::vector<int32_t> Attached(CharacterCreator& c) {
        const CreatorFigure& f = c.Figure();
        return std::vector<int32_t>(f.attached, f.attached + f.attachedCount);
    }
    static std::vector<Vec4> Positions(int32_t h) {
        std::vector<Vec4> p(size_t(GetModelInstanceVertexCount(h)));
        if (!p.empty()) GetModelInstanceVertexPositions(h, p.data());
        return p;
    }
};

}  // namespace

TEST_F(CreatorAssembly, TheBaseBuildHangsTheHeadPartsOnTheBodyAndTheSwapsKeepItsHandle) {
    std::unique_ptr<CharacterCreator> c = Built();
    CreatorFigure& f = c->Figure();
    const int32_t body = c->BodyInstance();
    ASSERT_TRUE(c->IsSetUp());
    ASSERT_GE(GetModelInstancePartCount(body), 8);
    EXPECT_EQ(Attached(*c), (std::vector<int32_t>{f.leftEye, f.rightEye, f.head, f.hair[0], f.upperTeeth, f.lowerTeeth}));
    EXPECT_EQ(GetMergedChildCount(body), 6);
    for (int k = 0; k < kCreatorHairStyles; ++k) EXPECT_TRUE(IsModelInstanceAlive(f.hair[k])) << k;
    // The part models bound the creator's layer entries by their texture names, which are taken off again.
    EXPECT_EQ(GetModelInstancePartTexture(body, 0), c->LayerHandle(5));
    EXPECT_EQ(GetModelInstancePartTexture(f.head, 0), c->LayerHandle(2));
    EXPECT_EQ(GetModelInstancePartTexture(f.hair[3], 0), c->LayerHandle(4));
    EXPECT_EQ(KLTextureManager::GetKey(c->LayerHandle(5)), 0u);
    EXPECT_NE(GetModelAnimState(body), nullptr);
    // Made hidden; the client's show brings the body and what hangs on it.
    EXPECT_TRUE(IsModelInstanceHidden(body));
    ShowCreatorFigure(*c, true);
    EXPECT_FALSE(IsModelInstanceHidden(body));
    EXPECT_FALSE(IsModelInstanceHidden(f.head));
    EXPECT_TRUE(IsModelInstanceHidden(f.hair[3]));

    // Equal styles leave the list; another style puts its model in hair 0's place and shows it.
    CreatorChoices ch = c->GetChoices();
    c->Post(kCreatorSwapHairModel);
    c->Update();
    EXPECT_EQ(Attached(*c)[3], f.hair[0]);
    ch.hairStyle = 3;
    c->SetChoices(ch);
    c->Post(kCreatorSwapHairModel);
    c->Update();
    EXPECT_EQ(Attached(*c)[3], f.hair[3]);
    EXPECT_FALSE(IsModelInstanceHidden(f.hair[3]));
    EXPECT_TRUE(IsModelInstanceHidden(f.hair[0]));

    // The waistcoat back's variant 0 colours body part 7.
    c->Post(kCreatorComposeWaistcoatBack);
    c->Update();
    const ModelPart& part7 = GetModelInstance(body)->modelParts[7];
    EXPECT_FLOAT_EQ(part7.colourMultiplier[0], 229.0f / 255.0f);
    EXPECT_FLOAT_EQ(part7.colourMultiplier[1], 246.0f / 255.0f);
    EXPECT_FLOAT_EQ(part7.colourMultiplier[2], 1.0f);

    // The fat slider reaches the body's buffer through the rebuild.
    const std::vector<Vec4> before = Positions(body);
    ch.bodySliders[0] = 1.0f;
    c->SetChoices(ch);
    c->Post(kCreatorRebuildShape);
    c->Update();
    const std::vector<Vec4> fat = Positions(body);
    ASSERT_EQ(fat.size(), before.size());
    EXPECT_NEAR(std::abs(fat[0].x - before[0].x), 6.0f, 0.01f);

    // The referee body under the same handle: the parts stay attached, and no body morph moves it.
    ch.bodyType = 2;
    c->SetChoices(ch);
    c->Post(kCreatorSetBodyType);
    c->Post(kCreatorRebuildShape);
    c->Update();
    EXPECT_EQ(c->BodyInstance(), body);
    EXPECT_EQ(GetModelInstance(body)->modelKey, HashFileName("models\\referee\\ref_ng_bodydefault"));
    EXPECT_EQ(GetMergedChildCount(body), 6);
    EXPECT_EQ(GetModelInstance(f.head)->mergeParent, body);
    EXPECT_FALSE(IsModelInstanceHidden(body));
    const std::vector<Vec4> referee = Positions(body);
    ASSERT_FALSE(referee.empty());
    EXPECT_NEAR(referee[0].x, 20.0f, 0.01f);  // the referee's chest as the kit wrote it
}

// A creator placed away from the origin keeps its figure there through the commands that pose the body again (the
// hair swap, the body type, the shape rebuild) and through a pose update of the frame: the body is placed by its
// root motion, which starts where the creator stands, not at the origin.
TEST_F(CreatorAssembly, TheFigureStaysWhereTheCreatorStandsThroughItsPoseUpdates) {
    auto c = std::make_unique<CharacterCreator>(7, CreateModelInstance(), nullptr);
    c->SetPosition(200.0f, 100.0f, -5.0f);
    c->Post(kCreatorBuildBaseCharacter);
    c->Update();
    const int32_t body = c->BodyInstance();
    ASSERT_TRUE(c->IsSetUp());
    auto expectAt = [&](const char* after) {
        Vec4 at;
        ASSERT_TRUE(GetModelInstancePosition(body, at)) << after;
        EXPECT_NEAR(at.x, 200.0f, 0.01f) << after;
        EXPECT_NEAR(at.y, 100.0f, 0.01f) << after;
        EXPECT_NEAR(at.z, -5.0f, 0.01f) << after;
    };
    expectAt("the base build");
    CreatorChoices ch = c->GetChoices();
    ch.hairStyle = 3;
    c->SetChoices(ch);
    c->Post(kCreatorSwapHairModel);
    c->Update();
    expectAt("the hair swap");
    ch.bodyType = 1;
    ch.bodySliders[1] = 1.0f;
    c->SetChoices(ch);
    c->Post(kCreatorSetBodyType);
    c->Post(kCreatorRebuildShape);
    c->Update();
    expectAt("the body type and the shape rebuild");
    // The frame's pose update of a body whose pose is stale.
    ASSERT_NE(GetModelAnimState(body), nullptr);
    GetModelAnimState(body)->poseDirty = 1;
    ASSERT_EQ(UpdateModelInstancePose(body, 1.0f), 1);
    expectAt("a pose update");
}

TEST_F(CreatorAssembly, PresetHeadsReplaceTheHeadPartsAndLeaveNoListNamingADeletedInstance) {
    std::unique_ptr<CharacterCreator> c = Built();
    CreatorFigure& f = c->Figure();
    const std::vector<int32_t> morphHead = Attached(*c);
    const int32_t live = LiveModelInstanceCount();
    struct Case {
        const char* hair;
        size_t listed;
    };
    for (const Case& k : {Case{"", 6}, Case{"guard_helmet", 7}}) {
        CreatorChoices ch = c->GetChoices();
        ASSERT_TRUE(SetCreatorPresetNames(ch, "guard_v2", k.hair));
        c->SetChoices(ch);
        c->Post(kCreatorLoadPresetHead);
        c->Update();
        ASSERT_TRUE(c->PresetMode()) << k.hair;
        EXPECT_EQ(Attached(*c).size(), k.listed);
        EXPECT_EQ(Attached(*c)[5], f.preset[kPresetHead]);
        EXPECT_EQ(GetMergedChildCount(c->BodyInstance()), int32_t(k.listed));
    }
    const std::vector<int32_t> presetParts(f.preset, f.preset + kPresetPartCount);
    c->Post(kCreatorUseMorphHead);
    c->Update();
    EXPECT_FALSE(c->PresetMode());
    EXPECT_EQ(Attached(*c), morphHead);
    for (int32_t h : presetParts) EXPECT_FALSE(IsModelInstanceAlive(h)) << h;
    EXPECT_EQ(LiveModelInstanceCount(), live);

    // A preset missing one of its six parts: none of its parts stays, and from preset mode the morphable head returns.
    c->Post(kCreatorLoadPresetHead);
    c->Update();
    ASSERT_TRUE(c->PresetMode());
    std::filesystem::remove(m_dir / "charcreate/presetheads/guard_v2_TONGUE.ngm");
    c->Post(kCreatorLoadPresetHead);
    c->Update();
    EXPECT_FALSE(c->PresetMode());
    EXPECT_EQ(Attached(*c), morphHead);
    for (int32_t h : Attached(*c)) EXPECT_TRUE(IsModelInstanceAlive(h)) << h;
    for (int32_t h : f.preset) EXPECT_EQ(h, 0);
    EXPECT_EQ(LiveModelInstanceCount(), live);
}

// The client's show and hide on its own thread while the builder swaps the hair model: both change the attached
// parts under the frame lock, so the shown state always reaches every listed part and leaves the others hidden.
TEST_F(CreatorAssembly, TheClientShowsTheFigureWhileTheBuilderSwapsItsHair) {
    std::unique_ptr<CharacterCreator> c = Built();
    CreatorFigure& f = c->Figure();
    std::thread client([&] {
        for (int i = 0; i < 200; ++i) ShowCreatorFigure(*c, i % 2 == 0);
        ShowCreatorFigure(*c, true);
    });
    CreatorChoices ch = c->GetChoices();
    for (int i = 0; i < 40; ++i) {
        ch.previousHairStyle = ch.hairStyle;
        ch.hairStyle = (ch.hairStyle + 3) % kCreatorHairStyles;
        c->SetChoices(ch);
        c->Post(kCreatorSwapHairModel);
        c->Update();
    }
    client.join();
    ScopedLock frame(GlobalFrameLock);
    EXPECT_EQ(Attached(*c)[3], f.hair[ch.hairStyle]);
    for (int k = 0; k < kCreatorHairStyles; ++k)
        EXPECT_EQ(IsModelInstanceHidden(f.hair[k]) != 0, k != ch.hairStyle) << k;
    for (int32_t h : Attached(*c)) EXPECT_FALSE(IsModelInstanceHidden(h));
}

// The sliders reach the drawn figure's bones: the tall body lifts the runtime skeleton's head bone and the head
// parts with it, a face slider moves the face bone its morph skeleton moves, a new hair style takes its own shaped
// vertices, and a preset head's bones and parts follow the same head bone.
TEST_F(CreatorAssembly, TheSlidersShapeTheBonesOfTheDrawnFigure) {
    auto c = std::make_unique<CharacterCreator>(7, CreateModelInstance(), nullptr);
    c->SetPosition(200, 100, 0);
    c->Post(kCreatorBuildBaseCharacter);
    c->Update();
    CreatorFigure& f = c->Figure();
    const int32_t body = c->BodyInstance();
    KinCoreSkeleton* runtime = GetModelInstanceCoreSkeleton(body);
    ASSERT_NE(runtime, nullptr);
    const int32_t head = runtime->boneIndex("Bip01 Head"), jaw = runtime->boneIndex("Face Jaw");
    ASSERT_GE(head, 0);
    ASSERT_GT(jaw, head) << "the template's face bones are grafted after the body's";
    const float headZ = runtime->bones[head]->translationAbsolute.z;
    const std::vector<Vec4> headBefore = Positions(f.head), hair3Before = Positions(f.hair[3]);
    ASSERT_FALSE(headBefore.empty());

    CreatorChoices ch = c->GetChoices();
    ch.bodySliders[1] = 1.0f;  // tall
    ch.faceSliders[1] = 1.0f;  // morph 2: the jaw forward and down
    c->SetChoices(ch);
    c->Post(kCreatorRebuildShape);
    c->Update();
    EXPECT_EQ(c->HeadBoneMap(), (std::vector<int32_t>{head, jaw, runtime->boneIndex("Face Brow")}));
    EXPECT_NEAR(runtime->bones[head]->translationAbsolute.z, headZ + 8.0f, 1e-3f);
    EXPECT_NEAR(runtime->bones[jaw]->translation.y, 0.07f, 1e-4f);
    EXPECT_NEAR(runtime->bones[jaw]->translation.z, -0.07f, 1e-4f);
    EXPECT_NEAR(runtime->bones[jaw]->translationAbsolute.z, headZ + 8.0f - 0.07f, 1e-3f);
    // The pose is taken from the new bind pose: at rest every bone leaves the vertices where the shape put them,
    // and the body stays where it was placed.
    for (int32_t b : {head, jaw}) {
        Matrix4 skin;
        ASSERT_EQ(GetModelBoneMatrix(body, b, skin), 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(skin.m[3][k], 0.0f, 1e-3f) << "bone " << b << " axis " << k;
    }
    Vec4 at;
    ASSERT_TRUE(GetModelInstancePosition(body, at));
    EXPECT_EQ(at.x, 200.0f);
    EXPECT_EQ(at.y, 100.0f);
    // The head parts follow the head bone up (game z is down).
    const std::vector<Vec4> headAfter = Positions(f.head);
    ASSERT_EQ(headAfter.size(), headBefore.size());
    EXPECT_NEAR(headAfter[0].z, headBefore[0].z - 8.0f, 1e-3f);

    // A hair swap after a rebuild: the new style's model keeps its own shape, lifted with the head.
    ch.previousHairStyle = 0;
    ch.hairStyle = 3;
    c->SetChoices(ch);
    c->Post(kCreatorSwapHairModel);
    c->Update();
    const std::vector<Vec4> hair3 = Positions(f.hair[3]);
    ASSERT_EQ(hair3.size(), hair3Before.size());
    for (size_t i = 0; i < hair3.size(); ++i) {
        EXPECT_FLOAT_EQ(hair3[i].x, hair3Before[i].x) << i;
        EXPECT_NEAR(hair3[i].z, hair3Before[i].z - 8.0f, 1e-3f) << i;
    }

    // The preset's skeleton shapes the face bones; its parts follow the head bone by their offset.
    ASSERT_TRUE(SetCreatorPresetNames(ch, "guard_v2", ""));
    c->SetChoices(ch);
    c->Post(kCreatorLoadPresetHead);
    c->Update();
    ASSERT_TRUE(c->PresetMode());
    EXPECT_NEAR(runtime->bones[jaw]->translation.y, 0.06f, 1e-4f);
    Vec4 offset;
    ASSERT_TRUE(GetModelInstanceRootOffset(f.preset[kPresetHead], offset));
    EXPECT_NEAR(offset.z, -8.0f, 1e-3f);

    // A body swap brings a fresh skeleton from the file: it takes the figure's shape again.
    ch.bodyType = 1;
    c->SetChoices(ch);
    c->Post(kCreatorSetBodyType);
    c->Update();
    KinCoreSkeleton* swapped = GetModelInstanceCoreSkeleton(body);
    ASSERT_NE(swapped, nullptr);
    ASSERT_GE(swapped->boneIndex("Face Jaw"), 0);
    EXPECT_NEAR(swapped->bones[swapped->boneIndex("Bip01 Head")]->translationAbsolute.z, headZ + 8.0f, 1e-3f);
    // The referee body has no body shape: it keeps the head offset the last shaped body gave.
    ch.bodyType = 2;
    ch.bodySliders[1] = 0.0f;
    c->SetChoices(ch);
    c->Post(kCreatorSetBodyType);
    c->Post(kCreatorRebuildShape);
    c->Update();
    EXPECT_NEAR(c->HeadOffset().z, -8.0f, 1e-3f);
}
