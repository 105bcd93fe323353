#include "ai/team_event_queue.h"

#include <cstring>

#include "ai/ai_manager.h"

void TeamEventQueue::Post(const TeamEvent& event) {
    if (count == kTeamEventQueueSize) {
        std::memmove(&events[0], &events[1], sizeof(TeamEvent) * (kTeamEventQueueSize - 1));
        --count;
    }
    events[count++] = event;
    ++posted;
}

void PostTeamEvent(CTeamManager* team, const TeamEvent& event) {
    if (!team || event.kind < 0 || event.kind >= TeamEvent_Count) return;
    team->m_EventQueue.Post(event);
}
