#include "player_fixture.h"
#include "vantalib/script/interpreter.h"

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
