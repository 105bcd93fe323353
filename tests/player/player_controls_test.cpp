// The controls table over the player's bindings: every named action of the player's sets in exactly one row, the
// rows' text read from the bindings in force, source names both ways, and the changed bindings kept in and read back
// from the settings store.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/input.h"
#include "app/registry.h"
#include "player/player_controls.h"
#include "player/player_input.h"
#include "tests/support/temp_folder.h"

namespace {

class PlayerControls : public ::testing::Test {
protected:
    void SetUp() override {
        g_InputActionMap.Reset();
        ASSERT_EQ(CreatePlayerActionSets(), 1);
    }
    void TearDown() override { g_InputActionMap.Reset(); }
    static InputBinding& Binding(int32_t set, int32_t action) {
        return g_InputActionMap.Set(PlayerActionSetNumber(set))->bindings[action];
    }
};

}  // namespace

TEST_F(PlayerControls, EveryNamedActionStandsInOneRowAndEveryReadOneIsBoundOnBothDevices) {
    std::map<std::pair<int32_t, int32_t>, int> seen;
    for (int32_t r = 0; r < PlayerControlRowCount(); ++r) {
        const PlayerControlRow& row = *PlayerControlRowAt(r);
        for (int32_t i = 0; i < row.count; ++i) {
            const PlayerActionRef& a = row.actions[i];
            ++seen[{a.set, a.action}];
            if (IsUnusedControlRow(r)) continue;
            const InputBinding& b = Binding(a.set, a.action);
            SCOPED_TRACE(std::string(PlayerActionSetName(a.set)) + "." + b.name);
            EXPECT_TRUE(b.source[1] != kSourceNone || row.keyNote[0]) << "no key and no note";
            EXPECT_TRUE(b.source[0] != kSourceNone || row.padNote[0]) << "no pad button and no note";
        }
        if (IsUnusedControlRow(r)) continue;
        EXPECT_FALSE(PlayerControlText(r, 0).empty()) << row.does;
        EXPECT_FALSE(PlayerControlText(r, 1).empty()) << row.does;
    }
    for (int32_t p = 0; p < kPlayerActionSetCount; ++p) {
        int32_t count = 0;
        const InputActionDef* defs = PlayerDefaultActions(p, &count);
        for (int32_t a = 0; a < count; ++a) {
            if (!defs[a].name[0]) continue;
            EXPECT_EQ((seen[{p, a}]), 1) << PlayerActionSetName(p) << "." << defs[a].name;
            seen.erase({p, a});
        }
    }
    EXPECT_TRUE(seen.empty()) << "a row names an action no set holds";
}

TEST_F(PlayerControls, RowTextFollowsTheBindingsInForce) {
    const struct {
        const char* does;  // the row's text begins so
        const char* key;
        const char* pad;
    } cases[] = {
        {"Move;", "W A S D", "Left stick"},
        {"Jump;", "Space", "A"},
        {"Roll aside;", "Left Alt", "A"},          // Evasion and lateral cover
        {"Not passed on", "Left Shift / Z / Left Alt / X", "LS press / RB / X / Y"},
        {"Walk", "CapsLock", "the left stick part way"},
        {"Set off", "1 / 2", "Guide"},
        {"Fire", "Left mouse button", "RT"},
    };
    std::map<std::string, int32_t> rows;
    for (int32_t r = 0; r < PlayerControlRowCount(); ++r) rows[PlayerControlRowAt(r)->does] = r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.does);
        const auto it = rows.lower_bound(c.does);
        ASSERT_NE(it, rows.end());
        ASSERT_EQ(it->first.rfind(c.does, 0), 0u);
        EXPECT_EQ(PlayerControlText(it->second, 1), c.key);
        EXPECT_EQ(PlayerControlText(it->second, 0), c.pad);
    }
    // A moved movement key shows in the table at once.
    g_InputActionMap.SetMoveKeys(SourceForKey(0x1E), SourceForKey(0x20), SourceForKey(0x10), SourceForKey(0x1F));
    EXPECT_EQ(PlayerControlText(rows.lower_bound("Move;")->second, 1), "Q A S D");
    ResetInputBindings();
}

TEST_F(PlayerControls, SourceNamesReadBackAsTheirSources) {
    const struct {
        int32_t kind, scheme;
        const char* name;
    } cases[] = {
        {SourceForKey(0x39), 1, "Space"},        {SourceForKey(0x1D), 1, "Left Ctrl"},
        {kSourceMouseButton1, 1, "Left mouse button"}, {kSourceMouse, 1, "Mouse"},
        {kSourceArrows, 1, "Arrow keys"},        {kSourceFirstPadButton + kPadA, 0, "A"},
        {kSourceFirstPadButton + kPadRightStick, 0, "RS press"}, {kSourceLeftStick, 0, "Left stick"},
        {kSourceDpad, 0, "D-pad"},               {kSourceFirstPadButton + kPadLeftTrigger, 0, "LT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlSourceName(c.kind, c.scheme), c.name);
        EXPECT_EQ(ControlSourceFromName(c.name, c.scheme), c.kind);
    }
    EXPECT_EQ(ControlSourceFromName("left ctrl", 1), SourceForKey(0x1D)) << "any letter case";
    EXPECT_EQ(ControlSourceFromName("-", 0), kSourceNone);
    EXPECT_EQ(ControlSourceFromName("Space", 0), -1) << "a key is no pad button";
    EXPECT_EQ(ControlSourceFromName("A", 1), SourceForKey(0x1E)) << "on the keyboard A is the key";
    EXPECT_EQ(ControlSourceFromName("Nothing", 1), -1);
}

TEST_F(PlayerControls, ChangedBindingsGoIntoTheStoreAndComeBack) {
    RegistryStore store;
    // The defaults give nothing to keep.
    ASSERT_TRUE(StoreChangedBindings(store));
    EXPECT_EQ(store.Count(), 0);

    ASSERT_TRUE(store.SetString(kControlsRegistryKey, "InGame.Cover", "Q, Y"));
    ASSERT_TRUE(store.SetString(kControlsRegistryKey, "HKABI.Jump", ", X"));         // the pad alone
    ASSERT_TRUE(store.SetString(kControlsRegistryKey, "InGame.Torch", "Nothing, -")); // a bad key is kept
    ASSERT_TRUE(store.SetString(kControlsRegistryKey, "InGame.NoSuchAction", "T, A"));
    EXPECT_EQ(ApplyStoredBindings(store), 4);
    EXPECT_EQ(Binding(kSetInGame, kInCover).source[1], SourceForKey(0x10));
    EXPECT_EQ(Binding(kSetInGame, kInCover).source[0], kSourceFirstPadButton + kPadY);
    EXPECT_EQ(Binding(kSetHKABI, kHkJump).source[1], SourceForKey(0x39));
    EXPECT_EQ(Binding(kSetHKABI, kHkJump).source[0], kSourceFirstPadButton + kPadX);
    EXPECT_EQ(Binding(kSetInGame, kInTorch).source[1], SourceForKey(0x14));
    EXPECT_EQ(Binding(kSetInGame, kInTorch).source[0], kSourceNone);

    TempFolder folder("qentara_controls");
    const std::string path = folder.Path("registry.txt");
    ASSERT_EQ(SaveBindingsToFile(path.c_str()), 1);
    RegistryStore back;
    ASSERT_EQ(back.Load(path.c_str()), 1);
    char text[kRegistryTextChars];
    ASSERT_EQ(back.GetString(kControlsRegistryKey, "InGame.Cover", text, sizeof text), 1);
    EXPECT_STREQ(text, "Q, Y");
    ASSERT_EQ(back.GetString(kControlsRegistryKey, "HKABI.Jump", text, sizeof text), 1);
    EXPECT_STREQ(text, "Space, X");
    EXPECT_EQ(back.GetString(kControlsRegistryKey, "InGame.Reload", text, sizeof text), -1) << "unchanged";

    // A fresh map reads them from the file.
    g_InputActionMap.Reset();
    ASSERT_EQ(CreatePlayerActionSets(), 1);
    ASSERT_EQ(LoadBindingsFromFile(path.c_str()), 1);
    EXPECT_EQ(Binding(kSetInGame, kInCover).source[1], SourceForKey(0x10));
    EXPECT_EQ(Binding(kSetInGame, kInTorch).source[0], kSourceNone);
    EXPECT_EQ(LoadBindingsFromFile(folder.Path("none.txt").c_str()), 0);
}
