// The console variables and commands that tune the mask lights, the player's shadow view, infinite ammunition and
// the bullet trails: registered in the game (where their readers live) under their names, with their defaults.
#include <gtest/gtest.h>

#include <array>

#include "app/core/console_handler.h"
#include "main/character_shadow.h"
#include "main/game_root.h"

// The game's installation and the shadow view's, linked so that their handlers are in the program as in the game.
void (*volatile g_LinkedGame)() = InstallGameSubsystems;
int (*volatile g_LinkedShadow)() = InstallCharacterShadow;

namespace {

TEST(GameConsoleVariables, AreRegisteredWithTheirDefaults) {
    struct Float {
        const char* name;
        float value;
    } floats[] = {{"qenta.mask_x", 7.0f},         {"qenta.mask_y", -3.0f},         {"qenta.mask_z", -2.0f},
                  {"qenta.mask_radius0", 0.0f},   {"qenta.mask_radius1", 30.0f},   {"qenta.mask_glowdensity", 0.4f}};
    for (const Float& f : floats) {
        const auto* h = dynamic_cast<const KSLConsoleFloat*>(FindConsoleHandler(f.name));
        ASSERT_NE(h, nullptr) << f.name;
        EXPECT_EQ(h->value, f.value) << f.name;
    }
    struct Four {
        const char* name;
        std::array<float, 4> value;
    } fours[] = {{"qenta.dir0", {60.0f, 0.0f, -200.0f, -12.0f}}, {"qenta.dir1", {4.0f, 0.0f, 0.0f, 0.0f}}};
    for (const Four& f : fours) {
        const auto* h = dynamic_cast<const KSLConsoleV4*>(FindConsoleHandler(f.name));
        ASSERT_NE(h, nullptr) << f.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(h->value[k], f.value[size_t(k)]) << f.name << " " << k;
    }
    for (const char* command : {"qenta.infiniteammo", "qenta.bullettrailspacing"})
        EXPECT_NE(dynamic_cast<const KSLConsoleCallback*>(FindConsoleHandler(command)), nullptr) << command;
}

}  // namespace
