// The boss fixture act the map tool writes ("qentara-map boss"), read as the game reads an act: its level set-up
// makes the end boss's body with its controller and no team where the act puts it, the map holds the boss's
// default tuning, and the console's scripted hits take the embodied body through phases 1 to 4 to its death.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "ai/tactics/boss_body.h"
#include "ai/tactics/boss_head.h"
#include "ai/tactics/boss_tuning.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

std::string g_bossActLines;
void KeepBossActLine(int, const char* text, int) {
    if (std::strncmp(text, "AI: boss ", 9) == 0) g_bossActLines += text;
}

class BossAct : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qentara_bossact_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const std::string act = dir + "/Act1.dat";
        ASSERT_EQ(std::system((std::string(QENTARA_MAP_TOOL) + " boss " + act + " >/dev/null").c_str()), 0);
        std::ifstream f(act, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
        savedFactory = g_AIClassFactory;
        savedClock = GameClock.load();
        InstallTeamManagers();
        InstallTacticManager();
        InstallPyraClasses();
        AIStart();
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size(), 0).code, kZWMapDataOk);
        map->SelectArea(0);
        g_ZWLiveMap = map.get();
        const QenAreaGameData* area = map->CurrentGameArea();
        ASSERT_NE(area, nullptr);
        for (size_t i = 0; i < area->teams.size(); ++i)
            if (area->teams[i].name[0] != '<') CreateTeamManager(area->teams[i].kind, int(i));
    }
    void TearDown() override {
        AIEndLevel();
        AIShutdown();
        g_ZWLiveMap = nullptr;
        g_AIClassFactory = savedFactory;
        GameClock = savedClock;
        std::filesystem::remove_all(dir);
    }
    CPyraPawn* FindBody() {
        CActorManager* actors = GetActorManager();
        for (int i = 0; i < CActorManager::kActorCount; ++i)
            if (CActor* a = actors->LiveActorAt(i); a && a->m_eType == ActorType_Pyra) return static_cast<CPyraPawn*>(a);
        return nullptr;
    }
    std::string dir;
    std::vector<uint8_t> bytes;
    std::unique_ptr<QenMap> map = std::make_unique<QenMap>();
    AIClassFactory savedFactory = {};
    uint32_t savedClock = 0;
};

TEST_F(BossAct, TheActMakesTheBodyWithItsTuningAndScriptedHitsRunItsPhases) {
    AIBeginLevel();
    CPyraPawn* body = FindBody();
    ASSERT_NE(body, nullptr) << "the act's boss";
    EXPECT_STREQ(body->m_szName, "Pyra");
    ASSERT_NE(body->m_pPyraController, nullptr);
    CPyraAIController& brain = *body->m_pPyraController;
    EXPECT_EQ(brain.m_eKind, ObjectType_PyraAI);
    EXPECT_GE(body->m_iCylinderItem, 0) << "the act's item type of a lost arm's debris";
    EXPECT_EQ(brain.m_pTeam, nullptr) << "the boss joins no team";
    EXPECT_EQ(body->GetPosition().x, 200.0f);
    EXPECT_EQ(body->GetPosition().y, 520.0f);
    for (int p = 0; p < kPyraPhaseRecords; ++p) {
        const PyraPhaseSettings want = PyraDefaultPhase(p);
        EXPECT_EQ(std::memcmp(&PyraPhase(p, map.get()), &want, sizeof want), 0) << p;
    }
    const PyraDamageSettings damage = PyraDefaultDamage();
    EXPECT_EQ(std::memcmp(&PyraDamage(map.get()), &damage, sizeof damage), 0);

    // Embodied, the body takes the ordered hits on its main body at their fixed damage, one each 5 ticks.
    CharacterController character;
    brain.SetCharacter(&character);
    g_bossActLines.clear();
    const ConsoleForwardHook savedHook = SetConsoleForwardHook(KeepBossActLine);
    RunConsoleLine(0, "qenta.pyrahits 90 0.05 0");
    for (int i = 0; i < 600 && brain.m_eMode != PyraMode_Killed; ++i) {
        GameClock = GameClock.load() + 1;
        brain.Update();
    }
    SetConsoleForwardHook(savedHook);
    brain.SetCharacter(nullptr);
    const struct {
        const char* line;
    } expected[] = {
        {"AI: boss phase 1 at health 0.85 (health, 6 arms)\n"},
        {"AI: boss phase 2 at health 0.70 (health, 6 arms)\n"},
        {"AI: boss arm 2 destroyed (model part 8, hidden in 0 models), 5 arms left\n"},
        {"AI: boss phase 3 at health 0.55 (health, 5 arms)\n"},
        {"AI: boss arm 3 destroyed (model part 12, hidden in 0 models), 4 arms left\n"},
        {"AI: boss phase 4 at health 0.52 (health, 4 arms)\n"},
        {"AI: boss arm 4 destroyed (model part 10, hidden in 0 models), 3 arms left\n"},
        {"AI: boss Pyra killed in phase 4\n"},
    };
    size_t at = 0;
    for (const auto& e : expected) {
        const size_t found = g_bossActLines.find(e.line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << e.line << g_bossActLines;
        at = found;
    }
    EXPECT_EQ(brain.m_iPhase, 4);
    EXPECT_EQ(body->m_bProtected, 0);
    EXPECT_EQ(body->CountLiveArms(), 3);
}

}  // namespace

namespace {

std::string g_headActLines;
void KeepHeadActLine(int, const char* text, int) {
    if (std::strncmp(text, "AI: boss head", 13) == 0 || std::strncmp(text, "Boss: ", 6) == 0) g_headActLines += text;
}

}  // namespace

// The act's head: made without a team under its scripted name; embodied, a tracking command runs it from its start
// through the wait and the laser scan into the sweep (no ray sees the player here), a stun command shows "hint2",
// and the stun's end "off".
TEST_F(BossAct, TheActsHeadRunsItsModesAndHintsOnCommand) {
    AIBeginLevel();
    CActor* pawn = GetActorManager()->FindActorByName(kPyraHeadActorName);
    ASSERT_NE(pawn, nullptr) << "the act's head";
    CPyraHeadAIController* head = PyraHeadOf(pawn);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m_pTeam, nullptr);
    CharacterController character;
    head->SetCharacter(&character);
    g_headActLines.clear();
    const ConsoleForwardHook savedHook = SetConsoleForwardHook(KeepHeadActLine);
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            GameClock = GameClock.load() + 1;
            head->Update();
        }
    };
    run(2);
    head->Command(0);
    run(1500);
    head->Command(2);
    const PyraHeadSettings& tuning = PyraHead(head->m_Head.m_iDifficulty, map.get());
    run(int((tuning.F(12) + tuning.F(13)) * 100.0f) + 20);  // stunned for both of its times
    SetConsoleForwardHook(savedHook);
    head->SetCharacter(nullptr);
    const char* expected[] = {
        "AI: boss head mode 0 -> 1\n", "AI: boss head mode 1 -> 3\n", "AI: boss head mode 3 -> 4\n",
        "AI: boss head mode 4 -> 5\n", "AI: boss head mode 5 -> 6\n", "Boss: hint hint2\n",
        "AI: boss head mode 6 -> 11\n", "Boss: hint off\n", "AI: boss head mode 11 -> 10\n",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = g_headActLines.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << g_headActLines;
        at = found;
    }
}
