#pragma once
// The 13 tactic kinds. Script and ScriptOnly hold members for level scripts and react to nothing; Incidental runs
// its first member's head-look sequence; every other kind has its own class (tactic_*.h), made by the factory.
#include <cstdint>

#include "ai/ai_tactic.h"
#include "ai/tactics/tactic_capture.h"
#include "ai/tactics/tactic_combat.h"
#include "ai/tactics/tactic_door_entry.h"
#include "ai/tactics/tactic_escape.h"
#include "ai/tactics/tactic_guard.h"
#include "ai/tactics/tactic_passenger.h"
#include "ai/tactics/tactic_patrol.h"
#include "ai/tactics/tactic_ranged.h"
#include "ai/tactics/tactic_search.h"
#include "ai/tactics/tactic_water_combat.h"

// A member container under script control: no update, no debug drawing, task results and team events ignored.
// Members whose actors go inactive stay listed until the clean-up or another tactic's AddMember takes them.
class CTacticScript : public CTactic {
public:
    void Update() override {}
    void DrawDebug() override {}
    int32_t GetKind() const override { return Tactic_Script; }
    void OnTaskFinished(CActor*, AITask*, int32_t, int32_t) override {}
    void OnTeamEvent(const TeamEvent&) override {}
};
// The same, and its team ignores every team event.
class CTacticScriptOnly : public CTacticScript {
public:
    int32_t GetKind() const override { return Tactic_ScriptOnly; }
};

// The first member turns its head toward the player through a short look sequence: lookState 1 (set from outside,
// e.g. a script) -> 2 (behaviour state 46 requested) -> 3 (state 47 requested), each step once the member's
// character is back in behaviour state 0; while 1 or 2 its look variable follows the player's bearing.
class CTacticIncidental : public CTactic {
public:
    enum LookState : int32_t { kLookIdle = 0, kLookStart = 1, kLooking = 2, kLookFinished = 3 };
    static constexpr int32_t kStateLookStart = 46;
    static constexpr int32_t kStateLookEnd = 47;
    static constexpr int32_t kLookVariable = 4;

    void Init() override { m_iLookState = kLookIdle; }
    void Update() override;
    void DrawDebug() override {}
    int32_t GetKind() const override { return Tactic_Incidental; }
    void OnTaskFinished(CActor*, AITask*, int32_t, int32_t) override {}
    void OnTeamEvent(const TeamEvent&) override {}

    // The look value for a bearing A (radians, player minus facing, wrapped into [-pi, pi]): 0.5 - A / 0.785,
    // unclamped.
    static float LookValue(float angle);

    int32_t m_iLookState = kLookIdle;
};
