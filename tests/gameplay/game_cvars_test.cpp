// The console variables and commands that tune the mask lights, the player's shadow view, infinite ammunition and
// the bullet trails: registered in the game (where their readers live) under their names, with their defaults.
#include <gtest/gtest.h>

#include <array>

#include "app/core/console_handler.h"
#include "main/character_shadow.h"
#include "main/game_root.h"
#include "render/lighting/dir_shadows.h"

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

// The shadow view frames the actor's box (centre (100, 200, -90), half extents (30, 20, 90)) as the two vectors say;
// each case starts from a node left orthographic, so a perspective case must switch it back.
TEST(PlayerShadowView, FramesTheActorBoxAsItsConsoleVectorsSay) {
    const Vec3 centre = {100.0f, 200.0f, -90.0f, 0.0f}, half = {30.0f, 20.0f, 90.0f, 0.0f};
    struct Case {
        const char* what;
        float d0[4], d1[4];
        Vec4 eye;
        float angle;
        int orthographic;
        float width;
    } cases[] = {
        {"defaults: the angle keeps its sign", {60, 0, -200, -12}, {4, 0, 0, 0}, {160, 200, -290, 0}, -0.749859f, 0, 0},
        {"radius scaled and offset", {0, 0, -100, 0}, {2, 10, 0, 0}, {100, 200, -190, 0}, -0.610726f, 0, 0},
        {"eye below the centre", {0, 50, 100, 5}, {4, 0, 0, 0}, {100, 250, 10, 0}, 0.963325f, 0, 0},
        {"w of dir1 set: orthographic r x r", {60, 0, -200, -12}, {4, 0, 0, 1}, {160, 200, -290, 0}, -0.749859f, 1, 120},
    };
    for (const Case& c : cases) {
        KLDSM_ShadowNode node;
        node.orthographic = 1;
        PlacePlayerShadowView(node, centre, half, c.d0, c.d1);
        EXPECT_EQ(node.target.x, 100.0f) << c.what;
        EXPECT_EQ(node.target.y, 200.0f) << c.what;
        EXPECT_EQ(node.target.z, -90.0f) << c.what;
        EXPECT_EQ(node.eye.x, c.eye.x) << c.what;
        EXPECT_EQ(node.eye.y, c.eye.y) << c.what;
        EXPECT_EQ(node.eye.z, c.eye.z) << c.what;
        EXPECT_EQ(node.eye.w, 0.0f) << c.what;
        EXPECT_NEAR(node.fieldOfView, c.angle, 1e-5f) << c.what;
        EXPECT_EQ(node.orthographic, c.orthographic) << c.what;
        if (c.orthographic) {
            EXPECT_EQ(node.width, c.width) << c.what;
            EXPECT_EQ(node.height, c.width) << c.what;
        }
    }
}

}  // namespace
