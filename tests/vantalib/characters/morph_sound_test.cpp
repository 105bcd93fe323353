// Morph shapes drawn at the ratio of their character, and the sound records movies carry.
#include "player_fixture.h"
#include "vantalib/characters/morph_shape.h"
#include "vantalib/characters/sound.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/script/interpreter.h"

#include <algorithm>

using namespace player_test;

namespace {

class Morphs : public PlayerFixture {
protected:
    // The calls of one display of morph 5 placed at a ratio.
    std::vector<std::string> Draw(const std::string& morph, int32_t ratio) {
        root.Reset();
        definition.Reset();
        renderer.nextHandle = 1;
        Play("movie 100 100\n" + morph + "place 5 depth 1 ratio " + std::to_string(ratio) + "\nshow\n");
        return DisplayCalls();
    }
    static std::string Find(const std::vector<std::string>& calls, const std::string& prefix) {
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) return c;
        return "";
    }
};

std::string Keys(std::initializer_list<int32_t> ratios) {
    std::string out = "morph 5 start 0 0 100 100 end 0 0 300 300\n  mfill solid 0 0 0 255 255 255 255 255\n";
    for (int32_t r : ratios) out += "  key " + std::to_string(r) + "\n    vertices 0 0 100 0 0 100\n    group 0 0 1 2\n";
    return out;
}

}  // namespace

TEST_F(Morphs, TheKeyShapeFollowsTheRatio) {
    // Key k has vertex buffer 2k + 1 and its list 2k + 2.
    const struct {
        std::string morph;
        int32_t ratio;
        const char* vertexBuffer;
    } cases[] = {
        {Keys({0, 30000, 60000}), 0, "SetVertexBuffer 1"},       {Keys({0, 30000, 60000}), 29999, "SetVertexBuffer 1"},
        {Keys({0, 30000, 60000}), 30000, "SetVertexBuffer 3"},   {Keys({0, 30000, 60000}), 65534, "SetVertexBuffer 5"},
        {Keys({0, 30000, 60000}), 65535, "SetVertexBuffer 5"},   {Keys({100, 30000}), 50, "SetVertexBuffer 1"},
        {Keys({40000}), 0, "SetVertexBuffer 1"},                 {Keys({40000}), 65535, "SetVertexBuffer 1"},
        {Keys({40000}), 20000, "SetVertexBuffer 1"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> calls = Draw(c.morph, c.ratio);
        EXPECT_EQ(Find(calls, "SetVertexBuffer"), c.vertexBuffer) << "ratio " << c.ratio;
    }
}

TEST_F(Morphs, BoundsAndFillsAreInterpolated) {
    const std::vector<std::string> calls = Draw(Keys({0}), 32768);
    EXPECT_EQ(Find(calls, "SetFillColour"), "SetFillColour 0 127 127 127 255");
    EXPECT_EQ(Find(Draw(Keys({0}), 65535), "SetBounds"), "SetBounds 0 0 300 300");
    EXPECT_EQ(Find(Draw(Keys({0}), 0), "SetBounds"), "SetBounds 0 0 100 100");
    EXPECT_EQ(Find(calls, "SetBlendMode"), "") << "morphs set no blend mode";
    const std::string gradient = "morph 5\n  mfill gradient start 1 0 0 0 1 0 end 3 0 10 0 3 0"
                                 " texture 10 8 1 texture 11 8 1 texture 12 8 1 texture 13 8 1\n"
                                 "  key 0\n    vertices 0 0 100 0 0 100\n    group 0 0 1 2\n";
    // Texture min(N - 1, R × N / 65536) of the N, the matrix between start and end.
    EXPECT_EQ(Find(Draw(gradient, 0), "SetFillBitmap"), "SetFillBitmap 0 texture 10 clamp 1 extra 0 matrix 1 0 0 0 1 0");
    EXPECT_EQ(Find(Draw(gradient, 16384), "SetFillBitmap").substr(0, 26), "SetFillBitmap 0 texture 11");
    EXPECT_EQ(Find(Draw(gradient, 65535), "SetFillBitmap"), "SetFillBitmap 0 texture 13 clamp 1 extra 0 matrix 3 0 10 0 3 0");
    const std::string none = "morph 5\n  mfill gradient\n  key 0\n    vertices 0 0 100 0 0 100\n    group 0 0 1 2\n";
    EXPECT_EQ(Find(Draw(none, 500), "SetFillColour"), "SetFillColour 0 255 255 255 255") << "no texture fills white";
    const std::string missing = "morph 5\n  mfill bitmap 9\n  key 0\n    vertices 0 0 100 0 0 100\n    group 0 0 1 2\n";
    EXPECT_EQ(Find(Draw(missing, 500), "SetFillColour"), "SetFillColour 0 255 255 255 255");
}

TEST_F(Morphs, AnUnknownMorphFillStopsTheMovie) {
    definition = Load("movie 10 10\nshape 1\nmorph 5\n  mfill type 0x30\nshape 2\nshow\n");
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->GetCharacter(5), nullptr);
    EXPECT_EQ(definition->GetCharacter(2), nullptr);
    EXPECT_NE(Joined().find("a morph fill style has a type this player does not know"), std::string::npos) << Joined();
}

namespace {

using Sounds = PlayerFixture;

// A silent handler that counts what reaches it.
struct CountingSoundHandler : CSilentSoundHandler {
    bool AttachSound(SoundId sound) override {
        attached.push_back(sound);
        return true;
    }
    bool PlaySound(SoundId sound, bool loop) override {
        played.push_back(sound);
        (void)loop;
        return true;
    }
    std::vector<SoundId> attached, played;
};

}  // namespace

TEST_F(Sounds, RecordsReadTheirBodiesAndAreKept) {
    // Each raw body is followed by a shape: it reads only when the body took exactly its bytes.
    const struct {
        const char* record;
        int32_t code;
    } cases[] = {
        {"raw 15 0300 00", kTagStartSound},
        {"raw 15 0300 0f 01000000 02000000 0300 01000000 05000000 0100 0200", kTagStartSound},
        {"raw 18 0020 0100 0500", kTagSoundStreamHead},
        {"raw 45 0010 0100", kTagSoundStreamHead2},
        {"raw 19 02000000 aabb", kTagSoundStreamBlock},
    };
    for (const auto& c : cases) {
        Messages().clear();
        definition = Load(std::string("movie 10 10\n") + c.record + "\nshape 1\nshow\n");
        ASSERT_TRUE(definition) << c.record << Joined();
        EXPECT_NE(definition->GetCharacter(1), nullptr) << c.record << Joined();
        const CFrameTagList& frame = definition->GetFrameTags(0);
        ASSERT_EQ(frame.Count(), 1) << c.record;
        EXPECT_EQ(frame[0]->GetCode(), c.code);
    }
    auto* head = static_cast<CSoundStreamHead*>(Load("movie 10 10\nstreamhead 0x2000 1 latency 5\nshow\n")->GetFrameTags(0)[0]);
    EXPECT_EQ(head->latency, 5);
    definition = Load("movie 10 10\nsound 3\nsound 4 format 2 samples 9 data 010203\nshow\n");
    ASSERT_TRUE(definition);
    auto* empty = definition->GetSound(3)->AsSound();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->data.Empty());
    EXPECT_EQ(definition->GetSound(4)->AsSound()->data.Count(), 3);
    Messages().clear();
    EXPECT_TRUE(Load("movie 10 10\nsprite 2\n  startsound 3\nend\nshow\n"));
    EXPECT_NE(Joined().find("tag 15 at byte"), std::string::npos) << "no start sound inside a sprite: " << Joined();
}

TEST_F(Sounds, AnExportedSoundReachesTheSoundHandlerThroughASoundObject) {
    ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};
    CountingSoundHandler handler;
    SetCurrentSoundHandler(&handler);
    Play(R"(movie 10 10
sound 3 data 00
export 3 boom
action {
  push "s" 0 "Sound"; newobject; setvariable
  push "boom" 1 "s"; getvariable; push "attachSound"; callmethod; pop
  push 0 "s"; getvariable; push "start"; callmethod; pop
}
show
)");
    ASSERT_TRUE(definition) << Joined();
    const SoundId sound = SoundId(definition->GetSound(3)->AsSound());
    EXPECT_EQ(handler.attached, std::vector<SoundId>{sound});
    EXPECT_EQ(handler.played, std::vector<SoundId>{sound});
    SetCurrentSoundHandler(nullptr);
}
