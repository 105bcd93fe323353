// Each test of this program stands for a game of its own (its own graphs for a set, its own pools and cut-scene
// list), as CTest's one process per test makes it: after each, the character system's end runs as the game's end
// runs it (the level's end, then what the sets shared), so a program run as one process in any order sees the
// same results. What a test makes outside the character system (bodies, worlds) it still gives back itself.
#include <gtest/gtest.h>

#include "character/character_controller.h"
#include "character/character_loader.h"

namespace {

class GameEndBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        UnloadCharacters();
        CharacterController::ReleaseSharedData();
    }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GameEndBetweenTests);
    return true;
}();

}  // namespace
