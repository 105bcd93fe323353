#include "ai/team_event_queue.h"

#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "app/core/console.h"

TeamChatterHooks g_TeamChatterHooks = {};

namespace {

constexpr float kChatterCooldown = 3.0f;
constexpr float kDuplicateReach = 10.0f;
constexpr float kSpeakDepth = -0.05f;  // a speaker deeper under the surface than this says nothing
constexpr float kFreshlyCurrent = 0.001f;
// The same-speaker purge: a new urgent post (value below 20) removes that speaker's queued chatter (above 30).
constexpr int32_t kPurgeAbove = 30, kPurgeNewBelow = 20;

struct ChatterLine {
    const char* cue;
    int slot;
};
constexpr ChatterLine kChatter[TeamEvent_Count] = {
    {"EnemySpotted", 0}, {"EnemyDown", 1},      {"EnemyLost", 2},     {nullptr, -1},         {"SeenSomething", 3},
    {"HeardSomething", 4}, {"SeenSomething", 3}, {"HeardSomething", 4}, {"SeenSomeone", 5},    {"HeardSomeone", 6},
    {"CheckingOut", 7},  {"ItWasNothing", 8},   {nullptr, -1},        {nullptr, -1},         {"UnderFire", 9},
    {"BeenHit", 10},     {nullptr, -1},         {nullptr, -1},        {nullptr, -1},         {nullptr, -1},
    {nullptr, -1},       {nullptr, -1},         {nullptr, -1},        {"SearchComplete", 12}, {"Grenade", 11},
    {nullptr, -1},       {nullptr, -1},         {nullptr, -1},        {"Order Search", 13},  {"EnemyPosKnown", 14},
};
// The speaker's own lines that hold its chatter while they play.
constexpr const char* kHoldingCues[] = {"On Fire", "Injury (Low Level)", "Injury (Mid Level)", "Injury (High Level)"};

bool UnderScriptOnly(const CActor& a) {
    const CAIController* c = a.m_pController;
    return c && c->m_pTactic && c->m_pTactic->GetKind() == Tactic_ScriptOnly;
}

bool SameTarget(const TeamEvent& a, const TeamEvent& b) { return a.instigator == b.instigator; }

bool IsOrigin(const Vec3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

int TeamNumberOf(const CTeamManager* team) {
    if (!team) return -1;
    const std::vector<CTeamManager*>& list = TeamManagerList(team->m_iList);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == team) return int(i);
    return -1;
}

// Whether the speaker may be heard now: it has a character, it is not under water and no pain or fire line of its
// own plays.
bool MaySpeak(const CActor& speaker) {
    const CAIController* c = speaker.m_pController;
    if (!c || !c->m_bHasCharacter || speaker.GetWaterDepth() < kSpeakDepth) return false;
    if (g_TeamChatterHooks.cueVoice)
        for (const char* cue : kHoldingCues)
            if (g_TeamChatterHooks.cueVoice(speaker, cue) != 0) return false;
    return true;
}

}  // namespace

const char* TeamChatterLine(int32_t kind, int* slot) {
    const bool known = kind >= 0 && kind < TeamEvent_Count;
    if (slot) *slot = known ? kChatter[kind].slot : -1;
    return known ? kChatter[kind].cue : nullptr;
}

void CTeamEventQueue::Reset() {
    count = 0;
    current = -1;
    currentTime = 0.0f;
    for (float& c : cooldowns) c = 0.0f;
    lastUpdateFrame = -1;
    posted = merged = dropped = delivered = spoken = 0;
}

void CTeamEventQueue::RemoveAt(int32_t index) {
    if (index < 0 || index >= count) return;
    std::memmove(&events[index], &events[index + 1], sizeof(TeamEvent) * size_t(count - index - 1));
    --count;
    // The current index stays on its event; a removed current event leaves none current (it was delivered at most
    // once, and the next one starts afresh).
    if (current == index) current = -1, currentTime = 0.0f;
    else if (current > index) --current;
}

int32_t CTeamEventQueue::PickNext() {
    currentTime = 0.0f;
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i)
        if (best < 0 || events[i].priority < events[best].priority) best = i;
    return best;
}

void CTeamEventQueue::Post(const TeamEvent& in) {
    CActor* speaker = in.sender;
    if (!speaker || speaker->IsDead() || speaker->IsCountdownActive() || UnderScriptOnly(*speaker)) return;
    ++posted;
    if (!in.relayMember && in.relay) {
        CActorManager* actors = GetActorManager();
        const CTeamManager* own = speaker->m_pController ? speaker->m_pController->m_pTeam : nullptr;
        for (int slot = 0; actors && slot < actors->LiveCount(); ++slot) {
            CActor* q = actors->LiveActorAt(slot);
            CAIController* c = q ? q->m_pController : nullptr;
            CTeamManager* team = c ? c->m_pTeam : nullptr;
            if (!team || team == own || q->m_eType != speaker->m_eType || q->m_iRegion != speaker->m_iRegion ||
                UnderScriptOnly(*q) || !q->m_bActive || team->Activation() != CTeamManager::kTeamActive)
                continue;
            TeamEvent copy = in;
            copy.relayMember = q;
            copy.delivery = TeamEvent::kRelayedCopy;
            copy.relay = 0;
            team->m_EventQueue.Post(copy);
        }
    }
    for (int32_t i = 0; i < count;) {
        const TeamEvent& e = events[i];
        if (e.sender == speaker && e.priority > kPurgeAbove && in.priority < kPurgeNewBelow && !e.hold) {
            RemoveAt(i);
            continue;
        }
        const bool duplicate =
            e.kind == in.kind &&
            (SameTarget(e, in) ||
             (!IsOrigin(in.position) && Vec3DistanceSquared(e.position, in.position) < kDuplicateReach * kDuplicateReach));
        if (!duplicate) {
            ++i;
            continue;
        }
        // Of two duplicates the more urgent stays, the queued one among equals.
        ++merged;
        if (e.priority <= in.priority) return;
        RemoveAt(i);
    }
    if (count == kTeamEventQueueSize) {
        // Full: the waiting event of the largest priority value (the latest posted among equals) gives way to a more
        // urgent newcomer; otherwise the newcomer is dropped. The current event is never pushed out.
        int32_t worst = -1;
        for (int32_t i = 0; i < count; ++i)
            if (i != current && (worst < 0 || events[i].priority >= events[worst].priority)) worst = i;
        ++dropped;
        if (worst < 0 || events[worst].priority <= in.priority) return;
        RemoveAt(worst);
    }
    TeamEvent& stored = events[count++];
    stored = in;
    stored.lifetime = 1.0f;
    stored.deliveryDelay = 0.01f;
    stored.hold = 0;
}

void CTeamEventQueue::Update(float dt) {
    for (float& c : cooldowns) c -= dt;
    if (count == 0) return;
    const float previous = currentTime;
    currentTime += dt;
    if (current < 0) current = PickNext();
    if (current < 0 || current >= count) return;
    {
        const TeamEvent e = events[current];
        if (previous <= e.deliveryDelay && e.deliveryDelay <= currentTime && owner) {
            ++delivered;
            owner->OnTeamEvent(e);
        }
    }
    // The handler may have posted (and removed events) meanwhile.
    if (current < 0 || current >= count) return;
    if (currentTime >= events[current].lifetime) {
        RemoveAt(current);
        current = PickNext();
        if (current < 0) return;
    }
    const TeamEvent& e = events[current];
    CActor* speaker = e.sender;
    if (e.delivery == TeamEvent::kRelayedCopy || currentTime >= kFreshlyCurrent || !speaker || speaker->IsDead() ||
        speaker->IsCountdownActive())
        return;
    int slot = -1;
    const char* line = TeamChatterLine(e.kind, &slot);
    if (!line || slot < 0 || cooldowns[slot] > 0.0f) return;
    cooldowns[slot] = kChatterCooldown;
    // One line at a time for a speaker: one that is still saying another is not heard.
    if (!MaySpeak(*speaker) || !g_TeamChatterHooks.speak ||
        (g_TeamChatterHooks.speaking && g_TeamChatterHooks.speaking(*speaker)))
        return;
    const int32_t voice = g_TeamChatterHooks.speak(*speaker, line);
    ++spoken;
    ConsolePrint("AI: team %d chatter \"%s\" by %d \"%.64s\"%s\n", TeamNumberOf(owner), line, int(speaker->m_iId),
                 speaker->m_szName, voice ? "" : " (no voice)");
}

void PostTeamEvent(CTeamManager* team, const TeamEvent& event) {
    if (!team || event.kind < 0 || event.kind >= TeamEvent_Count) return;
    team->m_EventQueue.Post(event);
}
