// A soldier's death through the actor table's death hook, as the game installs it, over the player figure's body:
// killed by fire, by electricity or by the takedown's shock he smokes from six bones of his body (a "Corpse_Smoke"
// start each, the first at his pelvis's place in the pose times 100); killed by a plain hit or a blast he does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "bench/bench_marra_on_floor.h"
#include "models/characters/character_effects.h"

namespace {

struct SmokeStart {
    std::string name;
    Vec4 position;
};
std::vector<SmokeStart>* g_smokeStarts = nullptr;

TEST(CorpseSmoke, AKillByFireOrElectricitySmokesFromSixBonesAndOtherKillsDoNot) {
    SetCutsceneAnimationNames(nullptr, 0);
    ResetBehaviourNameLists();
    MarraOnFloor scene;
    ASSERT_TRUE(scene.Made()) << "the build's behaviour data has the player's files";
    // A few steps standing give the figure its state and its pose.
    CharacterStepInput input;
    input.cameraForward[1] = 1.0f;
    input.cameraRight[0] = 1.0f;
    for (int i = 0; i < 5; ++i) {
        PhysicsWriteScope lock;
        WriteNoWaterInput(*scene.character, input);
        ASSERT_EQ(scene.character->PhysicsStep(input), 1);
        scene.world->Step(1.0f / 30.0f);
    }
    scene.character->PreparePoseSampling();
    scene.character->RunPoseSampling();
    const ActorHooks hooks = g_ActorHooks;
    InstallCharacterEffectServices();
    ASSERT_NE(g_ActorHooks.died, nullptr);
    std::vector<SmokeStart> starts;
    g_smokeStarts = &starts;
    CharacterEffectServices& s = g_CharacterEffectServices;
    s.start = [](const char* name, const ParticleStartRecord& r, float) {
        g_smokeStarts->push_back({name, r.position});
        return EffectHandle{1, int32_t(g_smokeStarts->size())};
    };
    s.valid = [](EffectHandle) { return 1; };
    s.flags = nullptr, s.setFlags = nullptr, s.restartPending = nullptr, s.track = nullptr;
    const struct {
        int32_t kind;
        float amount;
        size_t smokes;
    } cases[] = {
        {kDamageFire, 1.0f, 6}, {kDamageElectric, 1.0f, 6}, {kDamageShock, 1.0f, 6},
        {kDamageDirect, 1.0f, 0}, {kDamageImpact, 7000.0f, 0},
    };
    GetActorManager()->Reset();
    int32_t record = 3;
    for (const auto& c : cases) {
        ResetCharacterEffects(0, 0, nullptr, 1);
        starts.clear();
        CActor* soldier = CreateNpcActor(ActorType_Cindral, "Soldier", record++);
        ASSERT_TRUE(soldier && soldier->m_pController);
        soldier->m_pController->SetCharacter(scene.character.get());
        soldier->TakeDamage(c.amount, c.kind);
        EXPECT_TRUE(soldier->IsDead()) << "kind " << c.kind;
        ASSERT_EQ(starts.size(), c.smokes) << "kind " << c.kind;
        EXPECT_EQ(GetCharacterEffects().smokeCount, int32_t(c.smokes));
        const std::vector<Vec4>& pose = scene.character->poseBuffers.modelPositions;
        const int32_t pelvis = scene.character->FindBone("Bip01 Pelvis");
        for (const SmokeStart& smoke : starts) EXPECT_EQ(smoke.name, "Corpse_Smoke");
        if (c.smokes) {
            ASSERT_TRUE(pelvis >= 0 && size_t(pelvis) < pose.size());
            EXPECT_GT(pose[size_t(pelvis)].z, 0.5f) << "the standing pelvis, about a metre up (model space, metres)";
            EXPECT_FLOAT_EQ(starts[0].position.x, pose[size_t(pelvis)].x * 100.0f) << "the first at the pelvis";
            EXPECT_FLOAT_EQ(starts[0].position.z, pose[size_t(pelvis)].z * 100.0f);
        }
        soldier->m_pController->SetCharacter(nullptr);
    }
    GetActorManager()->Reset();
    ResetCharacterEffects(0, 0, nullptr, 0);
    g_CharacterEffectServices = CharacterEffectServices{};
    g_ActorHooks = hooks;
    g_smokeStarts = nullptr;
    CharacterController::ReleaseSharedData();
    SetDataRoot("");
}

}  // namespace
