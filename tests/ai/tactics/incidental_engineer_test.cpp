// The incidental tactic's head-look sequence, and the incidental and engineer pawns and controllers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/tactics/tactic_kinds.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"

namespace {

class Incidental : public ::testing::Test {
protected:
    void SetUp() override {
        AIStart();
        InstallTacticManager();
        AIBeginLevel();
        // A behaviour graph with the look variable (global id 4: the set's fifth name).
        FillBehaviourNameLists(kGraphSetTerrorist);
        BhvNameList* names = BehaviourVariableNameList(kGraphSetTerrorist);
        ASSERT_TRUE(names && names->Count() > 4);
        m_graph = BhvMake<BhvGraph>();
        m_graph->Data().AddVariable(names->Name(4).c_str(), kBhvVariableFloat, 0);
        m_graph->Link(BehaviourEventNameList(kGraphSetTerrorist), names, nullptr);
        m_character.behaviourGraph = m_graph.Get();
        m_character.currentState = 0;
        ASSERT_TRUE(m_character.HasVariable(CTacticIncidental::kLookVariable));

        m_person = CreateNpcActor(ActorType_Incidental, "Deckhand", 3);
        ASSERT_NE(m_person, nullptr);
        m_person->m_pController->SetCharacter(&m_character);
        m_tactic = static_cast<CTacticIncidental*>(CTacticManager::CreateTactic(Tactic_Incidental, &m_team));
        ASSERT_NE(m_tactic, nullptr);
        m_tactic->AddMember(m_person);
    }
    void TearDown() override {
        if (m_person && m_person->m_pController) m_person->m_pController->SetCharacter(nullptr);
        AIEndLevel();
        AIShutdown();
        g_AITacticManagerHooks = {};
    }
    float Look() const { return m_character.GetVariableFloat(CTacticIncidental::kLookVariable); }
    CActor* AddPlayerAt(float x, float y) {
        CActor* p = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        if (p) p->SetPosition(x, y, m_person->m_vPosition.z, true);
        return p;
    }

    BhvRef<BhvGraph> m_graph;
    CharacterController m_character;
    CIncidentalTeamManager m_team;
    CActor* m_person = nullptr;
    CTacticIncidental* m_tactic = nullptr;
};

TEST_F(Incidental, TheLookRunsItsStatesOnlyBetweenBehaviourStateZero) {
    CAIController* c = m_person->m_pController;
    // Without a player nothing happens.
    m_tactic->m_iLookState = CTacticIncidental::kLookStart;
    m_tactic->Update();
    EXPECT_EQ(m_tactic->m_iLookState, CTacticIncidental::kLookStart);
    EXPECT_EQ(c->m_iCharacterState, -1);

    ASSERT_NE(AddPlayerAt(m_person->m_vPosition.x + 300, m_person->m_vPosition.y), nullptr);
    m_person->SetFacing(1, 0, 0, true, true);
    const struct {
        int32_t behaviourState;  // the character's current state at the step
        int32_t lookState;       // after the step
        int32_t requested;       // the state requested (-1 none so far)
        float blendTarget;
    } steps[] = {
        {5, CTacticIncidental::kLookStart, -1, 0.0f},  // busy: waits
        {0, CTacticIncidental::kLooking, CTacticIncidental::kStateLookStart, 0.0f},
        {46, CTacticIncidental::kLooking, CTacticIncidental::kStateLookStart, 0.0f},
        {0, CTacticIncidental::kLookFinished, CTacticIncidental::kStateLookEnd, 1.0f},
    };
    m_person->m_fLookAtBlendTarget = 0.5f;
    for (const auto& s : steps) {
        m_character.currentState = s.behaviourState;
        m_tactic->Update();
        EXPECT_EQ(m_tactic->m_iLookState, s.lookState) << s.behaviourState;
        EXPECT_EQ(c->m_iCharacterState, s.requested) << s.behaviourState;
        if (s.requested >= 0) { EXPECT_EQ(m_person->m_fLookAtBlendTarget, s.blendTarget) << s.behaviourState; }
    }
    EXPECT_FLOAT_EQ(m_person->m_vLookAtDirection.x, m_person->m_vFacing.x);
    EXPECT_FLOAT_EQ(m_person->m_vLookAtDirection.y, m_person->m_vFacing.y);
}

TEST_F(Incidental, TheLookValueFollowsThePlayersBearing) {
    const struct {
        float bearing;  // radians from the facing, counter-clockwise
        float want;
    } cases[] = {{0.0f, 0.5f}, {0.785f, 0.0f}, {-0.785f, 1.0f}, {1.57f, -0.5f}, {3.0f, 0.5f - 0.5f * 3.0f / 0.785f}};
    CActor* player = AddPlayerAt(0, 0);
    ASSERT_NE(player, nullptr);
    m_character.currentState = 7;  // busy: only the look value moves
    m_person->SetFacing(0, 1, 0, true, true);
    for (const auto& k : cases) {
        const float heading = 1.5707963f + k.bearing;
        player->SetPosition(m_person->m_vPosition.x + 400 * std::cos(heading),
                            m_person->m_vPosition.y + 400 * std::sin(heading), m_person->m_vPosition.z, true);
        m_tactic->m_iLookState = CTacticIncidental::kLooking;
        m_tactic->Update();
        EXPECT_NEAR(Look(), k.want, 1e-3f) << k.bearing;
        EXPECT_NEAR(CTacticIncidental::LookValue(k.bearing), k.want, 1e-3f) << k.bearing;
    }
    // Idle and finished looks leave the variable alone.
    for (int32_t state : {CTacticIncidental::kLookIdle, CTacticIncidental::kLookFinished}) {
        ASSERT_TRUE(m_character.SetVariableFloat(CTacticIncidental::kLookVariable, 0.25f));
        m_tactic->m_iLookState = state;
        m_tactic->Update();
        EXPECT_EQ(Look(), 0.25f) << state;
    }
    // A dead first member stops the sequence.
    m_tactic->m_iLookState = CTacticIncidental::kLooking;
    m_person->m_fHealth = 0.0f;
    m_tactic->Update();
    EXPECT_EQ(Look(), 0.25f);
}

TEST(FactionPawns, IncidentalAndEngineerPawnsAndControllersComeByType) {
    AIStart();
    const struct {
        int32_t actorType;
        int32_t controllerKind;
    } cases[] = {{ActorType_Incidental, ObjectType_IncidentalAI}, {ActorType_Engineer, ObjectType_EngineerAI}};
    for (const auto& k : cases) {
        CAIController* made = CreateController(k.controllerKind);
        ASSERT_NE(made, nullptr) << k.controllerKind;
        EXPECT_EQ(made->m_eKind, k.controllerKind);
        if (k.controllerKind == ObjectType_EngineerAI) EXPECT_NE(dynamic_cast<CEngineerAIController*>(made), nullptr);
        else EXPECT_NE(dynamic_cast<CIncidentalAIController*>(made), nullptr);

        CActor* a = CreateNpcActor(k.actorType, "Person", 9);
        ASSERT_NE(a, nullptr) << k.actorType;
        EXPECT_EQ(a->m_pController->m_eKind, k.controllerKind);
        if (k.actorType == ActorType_Engineer) EXPECT_NE(dynamic_cast<CEngineerPawn*>(a), nullptr);
        else EXPECT_NE(dynamic_cast<CIncidentalPawn*>(a), nullptr);
        // The faction defaults of Init.
        EXPECT_EQ(a->m_vPosition.x, 540.0f);
        EXPECT_EQ(a->m_vPosition.z, 340.0f);
        EXPECT_EQ(a->m_vFacing.x, 1.0f);
        EXPECT_EQ(a->m_vLookAtDirection.x, 1.0f);
        EXPECT_EQ(a->m_fPawnConstant, 70.0f);
        EXPECT_EQ(a->m_fDistanceA, 200.0f);
        EXPECT_EQ(a->m_fDistanceB, 200.0f);
        a->m_pController->SetFactionPawn(a);
        EXPECT_EQ(a->m_pController->m_pPawn, a);
        EXPECT_EQ(a->m_pController->m_pFactionPawn, a);
    }
    AIEndLevel();
    AIShutdown();
}

}  // namespace
