#include "player_fixture.h"
#include "tests/support/regression_inputs.h"
#include "vantalib/script/interpreter.h"
#include "vantalib/script/string_pool.h"

#include <fstream>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

using namespace player_test;

namespace {

class MovieFuzzTarget : public PlayerFixture {
protected:
    static void Run(uint8_t pick, const std::vector<uint8_t>& movie) {
        std::vector<uint8_t> input(1, pick);
        input.insert(input.end(), movie.begin(), movie.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    // The movie of a regression input (after its goto byte) played by the interpreter for a frame.
    CSpriteInstance* PlayRegression(const char* file) {
        ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};
        definition = Read(RegressionInput("movie", file, 1));
        EXPECT_TRUE(definition) << Joined();
        if (!definition) return nullptr;
        root = definition->CreateInstance();
        root->DropRef();
        root->SetViewport(0, 0, 640, 480);
        Step();
        return root->GetRootSprite();
    }
};

}  // namespace

TEST_F(MovieFuzzTarget, HoldsOnTheDemoMovieItsCutsAndFlippedBytes) {
    std::ifstream f(QENTARA_DEMO_MOVIE);
    const std::vector<uint8_t> demo = Compile(std::string(std::istreambuf_iterator<char>(f), {}));
    ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};  // the interpreter, as in the game
    for (size_t n = 0; n <= demo.size(); n += 7) Run(uint8_t(n), std::vector<uint8_t>(demo.begin(), demo.begin() + ptrdiff_t(n)));
    for (size_t i = 0; i < demo.size(); ++i) {
        for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
            std::vector<uint8_t> damaged = demo;
            damaged[i] ^= flip;
            Run(uint8_t(i), damaged);
        }
    }
}

TEST_F(MovieFuzzTarget, RefusesSpritesNestedBeyondTheLimit) {
    std::string deep = "movie 10 10\nsprite 1\nend\n";
    for (int id = 2; id <= kMaxSpriteNesting + 1; ++id)
        deep += "sprite " + std::to_string(id) + "\nplace " + std::to_string(id - 1) + " depth 1\nshow\nend\n";
    const std::vector<uint8_t> bytes = Compile(deep);
    EXPECT_FALSE(Read(bytes));
    EXPECT_NE(Joined().find("nest deeper"), std::string::npos) << Joined();
    Run(0, bytes);
}

// The first frame doubles a 2047-character text to 32752 characters and then stores it under ever
// new members of one object. The members share the text, so the action ends at the action budget
// with an object of some 166,000 members, and the movie plays on.
TEST_F(MovieFuzzTarget, MembersSharingALongTextEndAtTheActionBudget) {
    const uint32_t before = StringPool().LiveBytes();
    CSpriteInstance* main = PlayRegression("as-string-members");
    ASSERT_TRUE(main);
    EXPECT_NE(Joined().find("action budget of 2000000 is spent"), std::string::npos) << Joined();
    EXPECT_EQ(Joined().find("string pool"), std::string::npos) << Joined();
    CASValue o;
    ASSERT_TRUE(main->GetMember(CPooledString("o"), o, false));
    auto* object = dynamic_cast<CASObject*>(o.GetObject());
    ASSERT_TRUE(object);
    EXPECT_GT(object->GetMembers().Count(), 150000);
    EXPECT_LT(StringPool().LiveBytes() - before, 8u << 20);
    Messages().clear();
    Step(2);
    EXPECT_NE(Joined().find("action budget"), std::string::npos) << Joined();
}

// The control: a clip whose enter-frame handler loops for ever in a movie of 255 frames a second
// is stopped by the budget in every frame it runs in (from the second after the clip is placed).
TEST_F(MovieFuzzTarget, AnEndlessHandlerEndsAtTheBudgetInEveryFrame) {
    ASSERT_TRUE(PlayRegression("as-rate255-loop"));
    Step();
    for (int frame = 0; frame < 3; ++frame) {
        Messages().clear();
        Step();
        EXPECT_NE(Joined().find("action budget of 2000000 is spent"), std::string::npos) << Joined();
    }
}
