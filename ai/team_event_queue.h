#pragma once
// A team's event queue in its least form: the communications its members post (a sighting, a noise heard, being
// under fire), kept in posting order until the team manager takes them: an active team's update hands each to its
// OnTeamEvent at once (no delivery delays). The queue keeps the last kTeamEventQueueSize posted and counts all.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CTeamManager;

// Team communications; kinds 0..11 equal the CommType values of the same names.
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
    TeamEvent_ItWasNothing = 11,
    TeamEvent_BackToNormal = 12,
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

struct TeamEvent {
    CActor* sender;
    int32_t kind;       // TeamEventKind
    int32_t delivery;   // 0 at once, 5 while the sender has targets
    CActor* instigator;
    CActor* subject;
    int32_t eventKind;  // the Event_* and EventDesc_* of what was sensed
    int32_t eventDescription;
    uint8_t relay;      // also to the other ready teams of the sender's kind in its region
    Vec3 position;
};

constexpr int kTeamEventQueueSize = 16;
struct TeamEventQueue {
    TeamEvent events[kTeamEventQueueSize];
    int32_t count;   // held, 0..kTeamEventQueueSize; the oldest is dropped when full
    uint32_t posted;  // since the team's Init

    void Clear() { count = 0, posted = 0; }
    void Post(const TeamEvent& event);
};

// Posts to the team's queue; nothing without a team or for a kind outside 0..29.
void PostTeamEvent(CTeamManager* team, const TeamEvent& event);
