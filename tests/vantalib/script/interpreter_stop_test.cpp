// A stop asked of the game (SIGTERM, SIGINT) ends a running action at once, not at the end of its budget.
#include "app/core/stop_request.h"
#include "player_fixture.h"
#include "vantalib/script/interpreter.h"

#include <csignal>
#include <string>

namespace player_test {
namespace {

class InterpreterStop : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        ScriptHooks = CScriptHooks{RunActionBufferHook, CallFunctionHook};
    }
    void TearDown() override {
        GameStopSignal.store(0);
        PlayerFixture::TearDown();
    }
};

TEST_F(InterpreterStop, AStopAskedOfTheGameEndsAnEndlessAction) {
    GameStopSignal.store(SIGTERM);
    ASSERT_TRUE(Play("movie 640 480 version 7\naction {\nL: jump L\n}\nshow\n"));
    EXPECT_NE(Joined().find("action error: the game is ending"), std::string::npos) << Joined();
    EXPECT_EQ(Joined().find("budget"), std::string::npos) << Joined();
}

}  // namespace
}  // namespace player_test
