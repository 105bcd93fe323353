// The script function that sends a behaviour event by name to the player's character.
#include <gtest/gtest.h>

#include "character/anim_state_events.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "script/behaviour_event_funcs.h"
#include "script/game_func_registry.h"

namespace {

uint32_t g_lastCode = 0;
int RecordCode(uint32_t code, int32_t, int32_t, CharacterController*) {
    g_lastCode = code;
    return 1;
}

TEST(ScriptSendBehaviourEvent, SendsTheNamedEventToThePlayersCharacterOnceThereIsOne) {
    RegisterBehaviourEventFuncs();
    const GameFuncRegistryEntry* entry = FindGameFunc("ScriptSendBehaviourEvent");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->argCount, 1);
    EXPECT_EQ(entry->resultCount, 0);

    // The player's graph knows "Walk" (event 1) in its own numbering.
    BhvRef<BhvGraph> graph = BhvMake<BhvGraph>();
    BhvRef<BhvStateMachine> root = BhvMake<BhvStateMachine>();
    graph->SetRootGenerator(root.Get());
    graph->Data().AddEvent("Land");
    const int32_t walk = graph->Data().AddEvent("Walk");
    FillBehaviourNameLists(kGraphSetPlayer);
    graph->Link(BehaviourEventNameList(kGraphSetPlayer), BehaviourVariableNameList(kGraphSetPlayer), nullptr);
    CharacterController player;
    player.graphSet = kGraphSetPlayer;
    player.behaviourGraph = graph.Get();
    player.actor.live = 1;
    SetAnimationEventTrigger(RecordCode);

    auto send = [&](const char* name) {
        ScriptValueBlock args{}, results{};
        args.Clear();
        results.Clear();
        args.AddString(name);
        entry->impl(args, results);
    };
    send("Walk");  // no player character yet
    EXPECT_EQ(player.behaviourCharacter.eventQueue.Count(), 0);

    SetPlayerCharacterController(&player);
    const struct {
        const char* name;
        int32_t queued;      // internal id queued, -1 none
        uint32_t animCode;   // code triggered, 0 none
    } cases[] = {
        {"Walk", walk, 0}, {"walk", -1, 0}, {"No_Such_Event", -1, 0}, {"AN_STATE_IDLE_COUGH", -1, 439},
        {"", -1, 0},
    };
    for (const auto& k : cases) {
        BhvEventQueue& q = player.behaviourCharacter.eventQueue;
        q.Clear();
        g_lastCode = 0;
        send(k.name);
        ASSERT_EQ(q.Count(), k.queued >= 0 ? 1 : 0) << k.name;
        if (k.queued >= 0) {
            BhvEvent e;
            ASSERT_TRUE(q.Dequeue(e));
            EXPECT_EQ(e.id, k.queued);
        }
        EXPECT_EQ(g_lastCode, k.animCode) << k.name;
    }
    SetPlayerCharacterController(nullptr);
    SetAnimationEventTrigger(nullptr);
}

// The cover availability functions answer the player's byte only while it is stepped and in cover.
TEST(ScriptCoverAvailability, AnswersThePlayersByteOnlyInCover) {
    RegisterBehaviourEventFuncs();
    const char* const names[] = {"script_MarraSprintFromCoverAvailable", "script_MarraCoverVaultAvailable",
                                 "script_MarraLateralCoverAvailable"};
    CharacterController player;
    uint8_t* const bytes[] = {&player.canTraverse, &player.canVault, &player.canLateralMove};
    struct Case {
        const char* label;
        bool registered;  // the player controller is set
        int32_t state;
        bool outOfWorld;
        uint8_t byte;
        bool answer;
    };
    const Case cases[] = {
        {"no player", false, 58, false, 1, false},       {"in cover, available", true, 58, false, 1, true},
        {"in cover, not available", true, 58, false, 0, false}, {"out of cover", true, 0, false, 1, false},
        {"out of the world", true, 58, true, 1, false},
    };
    for (int f = 0; f < 3; ++f) {
        const GameFuncRegistryEntry* entry = FindGameFunc(names[f]);
        ASSERT_NE(entry, nullptr) << names[f];
        EXPECT_EQ(entry->argCount, 0);
        EXPECT_EQ(entry->resultCount, 1);
        for (const Case& k : cases) {
            SetPlayerCharacterController(k.registered ? &player : nullptr);
            player.currentState = k.state;
            player.outOfWorld = k.outOfWorld;
            player.canTraverse = player.canVault = player.canLateralMove = 0;
            *bytes[f] = k.byte;
            ScriptValueBlock args{}, results{};
            args.Clear();
            results.Clear();
            entry->impl(args, results);
            EXPECT_EQ(results.GetBool(0), k.answer) << names[f] << ": " << k.label;
            EXPECT_EQ(*bytes[f], k.byte) << names[f] << ": " << k.label;
        }
    }
    SetPlayerCharacterController(nullptr);
}

}  // namespace
