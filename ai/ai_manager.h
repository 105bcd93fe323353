#pragma once
// The AI's team managers across area loads: the world map's load of an area releases every team
// manager (AIShutdown) and then makes one per team record of the area (CreateTeamManager). The
// four lists (Cindral, Incidental, Passenger, Engineer) live here; a team manager so far knows its
// kind and its team record, the team code gives it its work. Main thread.
#include <cstdint>
#include <vector>

enum AITeamManagerList : int32_t {
    kTeamListCindral = 0,
    kTeamListIncidental,
    kTeamListPassenger,
    kTeamListEngineer,
    kTeamListCount
};

struct CTeamManager {
    int32_t kind = 0;         // the team record's kind
    int32_t teamRecord = -1;  // the team record's index in the current area
};

// Releases the team managers of the four lists in list order and the lists' storage.
void AIShutdown();
// Appends a team manager for the team record to the list of its kind: 2 Cindral; 0 and 5..9
// Incidental; 3 Passenger; 4 Engineer. Kind 1 and any other kind make nothing.
void CreateTeamManager(int32_t kind, int teamRecord);
// The list of that class (null entries allowed); an empty list outside 0..kTeamListCount - 1.
const std::vector<CTeamManager*>& TeamManagerList(int32_t list);
