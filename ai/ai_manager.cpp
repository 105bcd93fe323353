#include "ai/ai_manager.h"

#include <new>

namespace {

std::vector<CTeamManager*> s_lists[kTeamListCount];

int32_t ListOfKind(int32_t kind) {
    switch (kind) {
    case 2: return kTeamListCindral;
    case 0: case 5: case 6: case 7: case 8: case 9: return kTeamListIncidental;
    case 3: return kTeamListPassenger;
    case 4: return kTeamListEngineer;
    default: return -1;
    }
}

}  // namespace

void AIShutdown() {
    for (std::vector<CTeamManager*>& list : s_lists) {
        for (CTeamManager* manager : list) delete manager;
        std::vector<CTeamManager*>().swap(list);
    }
}

void CreateTeamManager(int32_t kind, int teamRecord) {
    const int32_t list = ListOfKind(kind);
    if (list < 0) return;
    s_lists[list].push_back(nullptr);
    CTeamManager* manager = new (std::nothrow) CTeamManager;
    if (!manager) return;
    manager->kind = kind;
    manager->teamRecord = teamRecord;
    s_lists[list].back() = manager;
}

const std::vector<CTeamManager*>& TeamManagerList(int32_t list) {
    static const std::vector<CTeamManager*> none;
    return list >= 0 && list < kTeamListCount ? s_lists[list] : none;
}
