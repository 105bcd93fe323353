// The console's actor placement: what it takes (a running id, a finite point, a time and a facing), what it refuses
// with its usage line, and that leaving play drops what still waits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "gameplay/actor_placement_command.h"

namespace {

TEST(ActorPlacementCommand, TakesAFinitePlaceAndRefusesTheRestWithItsUsage) {
    InstallActorPlacementCommand();
    RunGameFlowSteps(kStepsReturnToMainMenu);
    KSLConsoleHandler* h = FindConsoleHandler("qenta.placeactor");
    ASSERT_NE(h, nullptr);
    static std::string printed;
    printed.clear();
    const ConsoleForwardHook before = SetConsoleForwardHook([](int, const char* text, int) { printed += text; });
    const struct {
        const char* args;
        bool taken;
    } cases[] = {
        {" 101 100 700 0", true},          // at once
        {" 101 100 700 0 5.5", true},      // once play has run 5.5 s
        {" 101 100 700 0 5.5 90", true},   // and turned to +y
        {" 101 100 700", false},           // no height
        {" 101 nan 700 0", false},         // not a place
        {" 101 100 700 0 inf", false},     // not a time
        {" 101 100 700 0 5.5 nan", false}, // not a facing
        {" 101 100 700 0 5.5 90 2", true}, // and stunned for 2 s
        {" 101 100 700 0 5.5 90 -1", false}, // not a stun
        {" ?", false},
    };
    int waiting = 0;
    for (const auto& c : cases) {
        printed.clear();
        EXPECT_EQ(h->Execute(c.args), 1) << c.args;
        waiting += c.taken;
        EXPECT_EQ(PendingActorPlacements(), waiting) << c.args;
        EXPECT_EQ(printed.find("qenta.placeactor ID X Y Z") != std::string::npos, !c.taken) << c.args << ": " << printed;
    }
    SetConsoleForwardHook(before);
    RunGameFlowSteps(kStepsReturnToMainMenu);
    EXPECT_EQ(PendingActorPlacements(), 0) << "leaving play drops what still waits";
}

}  // namespace
