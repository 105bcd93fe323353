#pragma once
// A team's event queue: the communications its members, their controllers and its tactic post (a sighting, a noise
// heard, being under fire). One event at a time becomes current for its lifetime of 1 s of AI time: 0.01 s after it
// became current it goes to the team manager's OnTeamEvent, and in the update it became current its speaker says the
// kind's chatter line (one cooldown per line). A post with the relay flag is also copied into the queues of the other
// running teams of the speaker's actor type in its region; a copy is delivered there but never spoken.
//
// Threads: the AI update's thread only; no lock.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CTeamManager;

// Team communications (the CommType numbering of the queue's chatter table).
enum TeamEventKind : int32_t {
    TeamEvent_EnemySpotted = 0,
    TeamEvent_EnemyDown = 1,
    TeamEvent_EnemyLost = 2,
    TeamEvent_EnemyChangedRegion = 3,
    TeamEvent_SeenSomethingQuiet = 4,
    TeamEvent_HeardSomethingQuiet = 5,
    TeamEvent_SeenSomething = 6,
    TeamEvent_HeardSomething = 7,
    TeamEvent_SeenSomeone = 8,
    TeamEvent_HeardSomeone = 9,
    TeamEvent_CheckingOut = 10,
    TeamEvent_ItWasNothing = 11,
    TeamEvent_BackToNormal = 12,  // stand down
    TeamEvent_EscapeOver = 13,
    TeamEvent_UnderFire = 14,
    TeamEvent_BeenHit = 15,
    TeamEvent_CoverMe = 16,
    TeamEvent_SearchComplete = 23,
    TeamEvent_Grenade = 24,
    TeamEvent_SearchTheArea = 27,
    TeamEvent_OrderSearch = 28,
    TeamEvent_EnemyPosKnown = 29,
    TeamEvent_Count = 30,
};

// The first nine fields are what every raiser fills (in this order); the rest keep the raisers' constant values.
struct TeamEvent {
    CActor* sender;     // the speaker
    int32_t kind;       // TeamEventKind
    int32_t delivery;   // the raiser's value for the handlers; kRelayedCopy marks a relayed copy
    CActor* instigator; // the target the event is about (the enemy seen, lost or shot at); may be null
    CActor* subject;    // the AI event's subject, passed through
    int32_t eventKind;  // the Event_* and EventDesc_* of what was sensed
    int32_t eventDescription;
    uint8_t relay;      // also to the other running teams of the sender's type in its region
    Vec3 position;
    CActor* relayMember = nullptr;  // in a relayed copy: the receiving team's member it went through
    int32_t priority = 5;           // the smaller is delivered first
    float parameter = 0.0f;         // passed through
    int32_t spare = 0;
    float lifetime = 1.0f;          // seconds current
    float deliveryDelay = 0.01f;    // seconds current before it is delivered
    uint8_t hold = 0;               // exempt from the same-speaker purge

    static constexpr int32_t kRelayedCopy = 5;
};

constexpr int kTeamEventQueueSize = 32;
constexpr int kTeamChatterLines = 15;

// The chatter line of a kind and its cooldown slot; null (and -1) for a kind that is never spoken.
const char* TeamChatterLine(int32_t kind, int* slot = nullptr);

class CTeamEventQueue {
public:
    // Nothing queued, none current, every cooldown run out; the counters too.
    void Reset();
    void Clear() { Reset(); }
    // Queues the event for the sender's team (this queue): ignored for a null, dead or counting-down sender or one
    // under a script-only tactic; relayed first when asked; a queued duplicate of the same kind (same target, or
    // within 10 units) with a priority value not above the new one keeps the new one out, else it gives way. A full
    // queue drops the newcomer unless it is more urgent than a waiting event, which it then replaces.
    void Post(const TeamEvent& event);
    // One AI frame of delivery and chatter (dt the AI frame time).
    void Update(float dt);
    // Current time 0; the live event of the smallest priority value (the earliest among equals), -1 when none.
    int32_t PickNext();
    void RemoveAt(int32_t index);

    TeamEvent events[kTeamEventQueueSize];
    int32_t count = 0;     // live, packed at the front in posting order
    int32_t current = -1;  // the event being delivered, -1 none
    float currentTime = 0.0f;
    CTeamManager* owner = nullptr;
    float cooldowns[kTeamChatterLines] = {};
    int32_t lastUpdateFrame = -1;  // the AI frame of the last Update (the team updates up to four times a frame)
    uint32_t posted = 0;     // posts taken since the reset (a duplicate too), relayed copies included
    uint32_t merged = 0;     // posts that met a queued duplicate of theirs (one of the two left)
    uint32_t dropped = 0;    // turned away or pushed out by a full queue
    uint32_t delivered = 0;
    uint32_t spoken = 0;     // chatter lines handed to speech
};
using TeamEventQueue = CTeamEventQueue;

// Posts to the team's queue; nothing without a team or for a kind outside 0..29.
void PostTeamEvent(CTeamManager* team, const TeamEvent& event);

// The team chatter's speech (game sound system): the voice a cue of the speaker's voice owner plays (0 none), whether
// the owner is saying any line now, and a line spoken through its voice set with the owner's repeat control (the
// voice started, 0 none). Null: the queue speaks nothing.
struct TeamChatterHooks {
    int32_t (*cueVoice)(const CActor& speaker, const char* cue);
    int (*speaking)(const CActor& speaker);
    int32_t (*speak)(const CActor& speaker, const char* cue);
};
extern TeamChatterHooks g_TeamChatterHooks;
