#include <set>
#include <string>

#include "app/core/random.h"
#include "loader_fixture.h"

using namespace loader_fixture;

namespace {

class ModelSetTest : public LoaderTest {
protected:
    // Builds n Cindral soldiers (kind 2, variant 0) through their creation jobs; their NPC indices.
    std::vector<int32_t> Build(int n) {
        std::vector<int32_t> npcs;
        for (int i = 0; i < n; ++i) {
            npcs.push_back(AddNpc("Guard", ActorType_Cindral));
            RequestCharacterCreation(Loader(), npcs.back());
        }
        map->RunNamedCallbacks();
        return npcs;
    }
    // The numbers of the variant textures loaded under a name prefix.
    std::set<int> NumbersOf(const std::string& prefix) {
        std::set<int> out;
        for (const std::string& n : world->loadedTextureNames)
            if (n.rfind(prefix, 0) == 0) out.insert(std::stoi(n.substr(prefix.size())));
        return out;
    }
};

TEST_F(ModelSetTest, RandomZeroOrOneKeepsTheOwnTexture) {
    Build(200);
    const std::string base = "models\\characters\\Cindrals\\Alternate\\";
    EXPECT_EQ(NumbersOf(base + "Armour\\CG1_TORSOA_DIFF_"), (std::set<int>{2, 3}));
    EXPECT_EQ(NumbersOf(base + "Pants\\CG1_PANTS_DIFF_"), (std::set<int>{2, 3}));
    EXPECT_EQ(NumbersOf(base + "Boots\\CG1_BOOTSA_DIFF_"), (std::set<int>{2}));
    std::set<int> scarves, heads;
    for (int i = 2; i <= 16; ++i) scarves.insert(i);
    for (int i = 2; i <= 10; ++i) heads.insert(i);
    EXPECT_EQ(NumbersOf(base + "Scarf\\CG1_SCARFA_DIFF_"), scarves);
    EXPECT_EQ(NumbersOf(base + "Heads\\CG1C_HEAD_DIFF_"), heads);
    EXPECT_EQ(SwapPartTexture(Loader(), 1, 0, "x%02i", 0, 0), 0);
    EXPECT_EQ(SwapPartTexture(Loader(), 1, 0, "x%02i", 1, 0), 0);
}

TEST_F(ModelSetTest, ScarfAndFaceCoverMatch) {
    const std::vector<int32_t> npcs = Build(60);
    for (int32_t npc : npcs) {
        const int row = FindLoadedCharacterRow(npc);
        const int32_t torso = int32_t(LoadedWord(Loader(), row, 1 + kPartTorso));
        const int32_t face = int32_t(LoadedWord(Loader(), row, 1 + kPartFace));
        ASSERT_NE(face, 0);
        const int32_t scarf = PartTexture(torso, 0, kTextureDiffuse);
        const int32_t cover = PartTexture(face, 0, kTextureDiffuse);
        const bool scarfSwapped = ModelOf(torso)->parts[0][0] != g_world->textureByName[ModelOf(torso)->name + "_part0"];
        if (scarfSwapped) EXPECT_EQ(scarf, cover);
        else EXPECT_EQ(cover, g_world->textureByName[ModelOf(face)->name + "_part0"]);
    }
}

TEST_F(ModelSetTest, SecondCharacterSharesTheSetUntilTheLastRelease) {
    const std::vector<int32_t> npcs = Build(1);
    const int loads = world->modelLoads;
    EXPECT_EQ(loads, 5);
    const std::vector<int32_t> second = Build(1);
    EXPECT_EQ(world->modelLoads, loads);
    EXPECT_EQ(Loader().modelSets[2][0].references, 2);
    const int32_t baseTorso = *Loader().modelSets[2][0].handles.At(kPartTorso);
    ReleaseCharacter(npcs[0], Loader());
    EXPECT_NE(ModelOf(baseTorso), nullptr);
    ReleaseCharacter(second[0], Loader());
    EXPECT_EQ(ModelOf(baseTorso), nullptr);
    EXPECT_EQ(Loader().modelSets[2][0].references, 0);
    EXPECT_EQ(world->LiveModels(), 0);
}

TEST_F(ModelSetTest, SharedVariantTextureIsListedOnceAndSurvivesOneRelease) {
    // Two parts of the body showing one texture: both take the variant, which is listed once.
    const int32_t a = AddNpc("A", ActorType_Cindral), b = AddNpc("B", ActorType_Cindral);
    RequestCharacterCreation(Loader(), a);
    RequestCharacterCreation(Loader(), b);
    map->RunNamedCallbacks();
    const int32_t torsoA = int32_t(LoadedWord(Loader(), FindLoadedCharacterRow(a), 1));
    const int32_t torsoB = int32_t(LoadedWord(Loader(), FindLoadedCharacterRow(b), 1));
    const int32_t shared = LoadTexture("own_texture", 0);
    for (int32_t t : {torsoA, torsoB})
        for (int part : {3, 4}) SetPartTexture(t, part, 0, shared);
    const int32_t v1 = SwapPartTexture(Loader(), torsoA, 3, "shared_%02i", 5, kTextureDiffuse);
    const int32_t v2 = SwapPartTexture(Loader(), torsoB, 3, "shared_%02i", 5, kTextureDiffuse);
    ASSERT_NE(v1, 0);
    EXPECT_EQ(v1, v2);
    EXPECT_NE(v1, shared);
    EXPECT_EQ(PartTexture(torsoA, 4, 0), v1);
    int listed = 0;
    for (int i = 0; i < Loader().variantTextures[0].Count(); ++i) listed += *Loader().variantTextures[0].At(i) == v1;
    EXPECT_EQ(listed, 1);
    ReleaseCharacter(a, Loader());
    EXPECT_TRUE(TextureHeld(v1)) << "freed while another character shows it";
    ReleaseCharacter(b, Loader());
    EXPECT_FALSE(TextureHeld(v1));
    listed = 0;
    for (int i = 0; i < Loader().variantTextures[0].Count(); ++i) listed += *Loader().variantTextures[0].At(i) == v1;
    EXPECT_EQ(listed, 0);
}

TEST_F(ModelSetTest, JobsDrawFromTheirOwnGenerator) {
    const uint32_t shared = RandomState.load();
    Build(3);
    EXPECT_EQ(RandomState.load(), shared);
    EXPECT_NE(Loader().jobRandomState, 0u);
}

// The set's base models are what the parts are cloned from: none of them is drawn where it was loaded.
TEST_F(ModelSetTest, TheSetsBaseModelsAreHidden) {
    Build(1);
    const ModelSetEntry& set = Loader().modelSets[2][0];
    ASSERT_GT(set.handles.Count(), 0);
    for (int i = 0; i < set.handles.Count(); ++i) {
        const int32_t h = *set.handles.At(i);
        if (h == 0) continue;
        ASSERT_NE(ModelOf(h), nullptr);
        EXPECT_TRUE(ModelOf(h)->hidden) << "base model of slot " << i;
    }
}

TEST_F(ModelSetTest, PartsShownAndAttachedToTheTorso) {
    const std::vector<int32_t> npcs = Build(1);
    const int row = FindLoadedCharacterRow(npcs[0]);
    const int32_t torso = int32_t(LoadedWord(Loader(), row, 1 + kPartTorso));
    EXPECT_EQ(LoadedWord(Loader(), row, 1 + kPartPants), 0u);
    EXPECT_EQ(LoadedWord(Loader(), row, 1 + kPartFeet), 0u);
    for (int s : {kPartHead, kPartFace, kPartArms, kPartEyes}) {
        const int32_t h = int32_t(LoadedWord(Loader(), row, 1 + s));
        ASSERT_NE(ModelOf(h), nullptr);
        EXPECT_EQ(ModelOf(h)->parent, torso);
        EXPECT_EQ(ModelOf(h)->shown, 1);
    }
}

}  // namespace
