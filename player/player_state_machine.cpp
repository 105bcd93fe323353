#include "player/player_state_machine.h"

#include <cstdio>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "player/player_callbacks.h"
#include "player/player_character.h"
#include "player/player_guards.h"
#include "player/player_record.h"
#include "render/scene/bitmap_font.h"

PlayerStateMachine g_PlayerStateMachine;

namespace {

constexpr int32_t kHistoryKept = 8;           // pruning starts at this many entries
constexpr int32_t kHistoryLifetime = 500;     // ticks an entry survives beyond the newest seven
constexpr int32_t kSettleBound = kPlayerStateCount;

}  // namespace

// --- Transitions and state records ---

int PlayerTransition::GuardsPass() const {
    int pass = 1;
    for (PlayerTransitionGuard g : guards)
        if (!g || !g()) pass = 0;
    return pass;
}

void PlayerTransition::AddGuard(PlayerTransitionGuard guard) {
    if (guard) guards.PushBack(guard);
}

void PlayerStateRecord::Init(int32_t stateIndex, int32_t contextGroup, uint32_t stateFlags, PlayerStateCallback enter,
                             PlayerStateCallback exit) {
    index = stateIndex;
    group = contextGroup;
    flags = stateFlags;
    onEnter = enter;
    onExit = exit;
}

PlayerTransition* PlayerStateRecord::AddTransition(int32_t key, int32_t targetNumber, PlayerStateRecord* states) {
    auto* t = new PlayerTransition{};
    t->target = states && targetNumber >= 0 && targetNumber < kPlayerStateCount ? &states[targetNumber] : nullptr;
    t->key = key;
    if (transitions.PushBack(t) < 0) {
        delete t;
        return nullptr;
    }
    return t;
}

bool PlayerStateRecord::HasKey(int32_t key) const {
    for (const PlayerTransition* t : transitions)
        if (t->key == key) return true;
    return false;
}

void PlayerStateRecord::FreeTransitions() {
    for (PlayerTransition* t : transitions) {
        t->guards.Free();
        delete t;
    }
    transitions.Free();
}

// --- Construction and tables ---

PlayerStateMachine::PlayerStateMachine(const PlayerTables* tables) {
    pendingQuickSlot = 0;
    for (int32_t& w : words) w = 0;
    current = 0;
    previousRequests = requests = 0;
    history = {};
    for (int32_t s = 0; s < kPlayerStateCount; ++s) {
        states[s] = {};
        states[s].Init(s, kOnFootContext, 0, nullptr, nullptr);
    }
    BuildTables(tables ? *tables : GamePlayerTables());
    Reset();
}

PlayerStateMachine::~PlayerStateMachine() {
    FreeTables();
    history.Free();
}

void PlayerStateMachine::FreeTables() {
    for (PlayerStateRecord& r : states) r.FreeTransitions();
}

void PlayerStateMachine::BuildTables(const PlayerTables& tables) {
    FreeTables();
    for (int32_t s = 0; s < kPlayerStateCount; ++s) states[s].Init(s, kOnFootContext, 0, nullptr, nullptr);
    for (int32_t i = 0; i < tables.stateCount && tables.states; ++i) {
        const PlayerStateRow& r = tables.states[i];
        if (r.state < 0 || r.state >= kPlayerStateCount) continue;
        states[r.state].Init(r.state, r.group, r.flags, r.onEnter, r.onExit);
    }
    for (int32_t i = 0; i < tables.transitionCount && tables.transitions; ++i) {
        const PlayerTransitionRow& r = tables.transitions[i];
        if (r.from < 0 || r.from >= kPlayerStateCount) continue;
        PlayerTransition* t = states[r.from].AddTransition(r.key, r.to, states);
        if (!t) continue;
        for (PlayerTransitionGuard g : r.guards) {
            if (!g) break;
            t->AddGuard(g);
        }
    }
    m_settleCycles = 0;
}

// --- Requests and the search ---

void PlayerStateMachine::ConsumeRequests() {
    previousRequests = requests;
    requests &= ~kPlayerRequestMask;
}

void PlayerStateMachine::Reset() {
    ConsumeRequests();
    current = kStateWaitingForMarraSpawn;
    history.Clear();
    for (int32_t& w : words) w = 0;
    pendingQuickSlot = 0;
    if (states[0].onEnter) states[0].onEnter();
}

void PlayerStateMachine::RequestAction(int32_t action) {
    if (action < 0 || action >= kPlayerMachineActions) return;
    requests |= 1u << action;
    GetPlayerNextState();
}

void PlayerStateMachine::NoteRefusedAction(int32_t action, uint32_t stateFlags) {
    if (action == kActionToggleWaterPowers) words[kWordWaterPowersRefused] = 1;
    else if (action == kActionHolster && !(stateFlags & 1u)) words[kWordPistolRefused] = 1;
    else if (action == kActionToggleZEPT) words[kWordZeptRefused] = 1;
}

int PlayerStateMachine::TakeTransition(PlayerStateRecord* record, int32_t key) {
    if (!record) return 0;
    for (PlayerTransition* t : record->transitions) {
        if (t->key != key || !t->target || !t->GuardsPass()) continue;
        // The callbacks still see the state being left as current.
        if (record->onExit) record->onExit();
        if (t->target->onEnter) t->target->onEnter();
        current = t->target->index;
        return 1;
    }
    return 0;
}

int PlayerStateMachine::CanTakeAction(const PlayerStateRecord* record, int32_t action) const {
    if (!record) return 0;
    for (const PlayerTransition* t : record->transitions)
        if (t->key == action && t->target && t->GuardsPass()) return 1;
    return 0;
}

int PlayerStateMachine::Step() {
    PlayerStateRecord* record = GetStateRecord(current);
    if (!record) return 0;
    const bool hasAutomatic = record->HasKey(kPlayerAutomatic);
    int32_t accepted = -1;
    // An action is refused until her character's graph runs; the automatic transitions still go.
    const bool acts = !PlayerCharacterAwaitsItsStep();
    for (int32_t a = 0; a < kPlayerMachineActions; ++a) {
        if (!(requests & (1u << a))) continue;
        if (acts && record->HasKey(a)) {
            accepted = a;
            break;
        }
        NoteRefusedAction(a, record->flags);
    }
    if (accepted < 0 && !hasAutomatic) {
        ConsumeRequests();
        return 0;
    }
    const int32_t before = current;
    int taken = accepted >= 0 ? TakeTransition(record, accepted) : 0;
    if (!taken && hasAutomatic) taken = TakeTransition(record, kPlayerAutomatic);
    ConsumeRequests();
    if (taken) {
        history.PushBack(PlayerTransitionHistoryEntry{before, current, accepted >= 0 ? accepted : 0, GameTicks.load()});
        ++m_transitions;
    }
    return taken;
}

int PlayerStateMachine::CheckContext() {
    if (!PlayerCharacter()) return 0;
    const int32_t before = current;
    if (PlayerGuards::IsRagdolling()) {
        if (GetGroup() != kRagdollContext && GetGroup() != kAnyContext) current = kStateAbort;
    } else if (PlayerGuards::IsInWaterBehaviour() && !PlayerGuards::IsOnLadder() &&
               !PlayerGuards::InCharacterStateGroup3() && !PlayerGuards::InSurfaceBehaviour()) {
        if (!IsInGroup(kInWaterContext)) current = kStateAbort;
    } else if (PlayerGuards::IsCutsceneActive()) {
        if (!IsInGroup(kCutsceneContext)) current = kStateCutsceneStart;
    } else if (PlayerGuards::IsFalling()) {
        if (!IsInGroup(kFallingContext)) current = kStateAbort;
    } else if (PlayerGuards::IsClimbing() || PlayerGuards::IsOnLadder()) {
        if (!IsInGroup(kClimbingContext)) {
            if (PlayerGuards::HoldsItemKind10()) PlayerCallbacks::SelectQuickSlotOne();
            current = kStateAbort;
        }
    }
    return current != before ? 1 : 0;
}

void PlayerStateMachine::PruneHistory(uint32_t now) {
    for (int32_t i = 0; history.Count() >= kHistoryKept && i < history.Count();) {
        const PlayerTransitionHistoryEntry* e = history.At(i);
        if (int32_t(now - e->time) >= kHistoryLifetime) history.RemoveAt(i);
        else ++i;
    }
}

void PlayerStateMachine::GetPlayerNextState() {
    for (int32_t pass = 0;; ++pass) {
        if (pass == kSettleBound) {
            // A cycle of automatic transitions whose guards all hold: reported once, then left where it stands.
            if (m_settleCycles++ == 0)
                ConsolePrint("Player: the automatic transitions do not settle; stopped in state %s\n",
                             GetStateName(current));
            return;
        }
        const int took = Step();
        const int moved = CheckContext();
        PruneHistory(GameTicks.load());
        if (!took || moved) return;
    }
}

// --- Queries ---

PlayerStateRecord* PlayerStateMachine::GetStateRecord(int32_t s) {
    return s >= 0 && s < kPlayerStateCount ? &states[s] : nullptr;
}

const PlayerStateRecord* PlayerStateMachine::GetStateRecord(int32_t s) const {
    return s >= 0 && s < kPlayerStateCount ? &states[s] : nullptr;
}

int32_t PlayerStateMachine::GetGroup() const {
    const PlayerStateRecord* r = GetStateRecord(current);
    return r ? r->group : -1;
}

int32_t PlayerStateMachine::CountTransitions() const {
    int32_t n = 0;
    for (const PlayerStateRecord& r : states) n += r.transitions.Count();
    return n;
}

bool PlayerStateMachine::IsInGroup(int32_t g) const {
    const int32_t group = GetGroup();
    return group == g || group == kAnyContext;
}

// --- The overlay ---

void PlayerStateMachine::DrawDebugLines(int32_t fontHeight, PlayerDebugTextFn draw) const {
    if (!draw) return;
    const int32_t s = int32_t(float(fontHeight + 1) * 0.75f);
    float y = float(6 * s + 12);
    char text[160];
    auto line = [&](uint32_t colour) {
        TextCommand c;
        c.string = text;
        c.x = 224.0f;
        c.y = y;
        c.maxWidth = 384.0f;
        c.size = 192;
        c.verticalSize = 192;
        c.flags = kTextSize | kTextVSize | kTextColour;
        c.colour = colour;
        draw(c);
        y += float(s);
    };
    for (const PlayerTransitionHistoryEntry& e : history) {
        std::snprintf(text, sizeof text, "%s: %s -> %s", GetActionName(e.action), GetStateName(e.from),
                      GetStateName(e.to));
        line(0xFFFFFFFFu);
    }
    y += float(s);
    std::snprintf(text, sizeof text, "State: %s", GetStateName(current));
    line(0xFF00FF00u);
    std::snprintf(text, sizeof text, "ActionBits: %#x", previousRequests & kPlayerRequestMask);
    line(0xFF0000FFu);
    std::snprintf(text, sizeof text, "Water Powers: %i", (g_Player.modeFlags & kModeWaterPowers) ? 1 : 0);
    line(0xFFFF00FFu);
}

void PlayerStateMachine::DrawDebug() const {
    const BitmapFont* font = GetBitmapFont(1);
    DrawDebugLines(font ? font->nominalHeight : 0, DrawDebugText);
}

// --- The toggle command of sequences and graph scripts ---

void ToggleWaterPowersCommand() {
    if (CutsceneActive) {
        PlayerCallbacks::TogglePowers();
        return;
    }
    g_PlayerStateMachine.RequestAction(kActionToggleWaterPowers);
}
