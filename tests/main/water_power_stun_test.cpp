// The water powers' hits on a soldier of the demo act through the characters the game installs: his candidate's
// stun becomes his actor's stun countdown (raised, never lowered) with the stunned state asked of his character,
// the column's hold stuns without the state, and a dead soldier is not stunned.
#include <gtest/gtest.h>

#include <memory>

#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "character/character_controller.h"
#include "physics/physics_characters.h"
#include "physics/water/water_forces.h"
#include "player/player_record.h"
#include "tests/ai/demo_area.h"
#include "water/water_items.h"
#include "water/water_power_game.h"
#include "water/water_powers.h"

namespace {

CharacterController* s_rowCharacter = nullptr;

class WaterPowerStun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadDemoAreaWithTeams(*map));
        AIBeginLevel();
        guard = GetActorManager()->FindActorById(101);
        ASSERT_NE(guard, nullptr);
        ASSERT_NE(guard->m_pController, nullptr);
        guard->m_pController->m_pCharacter = character.get();
        // The physics step's one row: his character.
        s_rowCharacter = character.get();
        g_PhysicsCharacterHooks.npcRowCount = [] { return 1; };
        g_PhysicsCharacterHooks.npcCharacterAt = [](int row) -> void* { return row == 0 ? s_rowCharacter : nullptr; };
        ASSERT_NE(InstallWaterPowers(), 0);
        ASSERT_NE(g_WaterPowerCharacters.stun, nullptr);
    }
    void TearDown() override {
        powers = savedPowers;
        g_WaterPowerCharacters = savedCharacters;
        g_PhysicsWater = savedWater;
        g_WaterPowerEffects = savedEffects;
        GetGameWaterItem = savedItem;
        g_Player.waterPowers = savedPlayer;
        g_ActorDamageHooks = savedDamage;
        g_PhysicsCharacterHooks = savedRows;
        if (guard && guard->m_pController) guard->m_pController->m_pCharacter = nullptr;
        s_rowCharacter = nullptr;
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
    }
    WaterPowerSystem& powers = GetWaterPowerSystem();
    const WaterPowerSystem savedPowers = powers;
    const WaterPowerCharacterServices savedCharacters = g_WaterPowerCharacters;
    const PhysicsWaterServices savedWater = g_PhysicsWater;
    const WaterPowerEffectServices savedEffects = g_WaterPowerEffects;
    const decltype(GetGameWaterItem) savedItem = GetGameWaterItem;
    PlayerWaterPowers* const savedPlayer = g_Player.waterPowers;
    const ActorDamageHooks savedDamage = g_ActorDamageHooks;
    const PhysicsCharacterHooks savedRows = g_PhysicsCharacterHooks;
    std::unique_ptr<QenMap> map = std::make_unique<QenMap>();
    std::unique_ptr<CharacterController> character = std::make_unique<CharacterController>();
    CActor* guard = nullptr;
};

TEST_F(WaterPowerStun, TheCandidatesStunIsHisActorsCountdownWithTheStunnedState) {
    const struct Case {
        const char* what;
        float before;     // his countdown before the hit
        bool dead;
        float after;      // after
        int32_t state;    // the state asked of him, -1 none
    } cases[] = {
        {"a candidate not held: 8 s and the stunned state", 0.0f, false, 8.0f, 9},
        {"a longer stun is kept", 12.0f, false, 12.0f, 9},
        {"a dead soldier is not stunned", 0.0f, true, 0.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        guard->m_fHealth = c.dead ? 0.0f : 1.0f;
        guard->m_fCountdown = c.before;
        guard->m_pController->m_iCharacterState = -1;
        powers.power_ = 2;
        powers.firing_ = 0;
        powers.candidate_ = WaterPowerTarget{1, 0, -1, -1};
        powers.ApplyCharacterHits();
        EXPECT_EQ(guard->m_fCountdown, c.after);
        EXPECT_EQ(guard->m_pController->m_iCharacterState, c.state);
    }
    // Without a state (the column's shot at the target it holds) only the countdown moves; a row without a
    // character stuns nobody.
    guard->m_fHealth = 1.0f;
    guard->m_fCountdown = 0.0f;
    guard->m_pController->m_iCharacterState = -1;
    g_WaterPowerCharacters.stun(0, 8.0f, 0);
    EXPECT_EQ(guard->m_fCountdown, 8.0f);
    EXPECT_EQ(guard->m_pController->m_iCharacterState, -1);
    g_WaterPowerCharacters.stun(1, 20.0f, 1);
    g_WaterPowerCharacters.stun(-1, 20.0f, 1);
    EXPECT_EQ(guard->m_fCountdown, 8.0f);
}

}  // namespace
