#include "main/seam_census.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <string_view>

#include "app/core/console.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "seam_headers.inc"

namespace {

struct CensusEntry {
    const char* seam;
    const char* entry;
    bool (*filled)();
};
#define SEAM_ENTRY(seam, entry, access, filled) {seam, entry, [] { return (access) != nullptr; }},
const CensusEntry kEntries[] = {
#include "seam_entries.inc"
};
#undef SEAM_ENTRY

int g_playUpdates = 0;

void CountPlayUpdate(const GameFrameContext&, void*) {
    if (++g_playUpdates != 5) return;
    ConsolePrint("%s\n", SeamCensusLine().c_str());
}

void ResetCount(void*) { g_playUpdates = 0; }

}  // namespace

std::string SeamCensusLine() {
    std::set<std::string_view> seams;
    std::string names;
    int empty = 0;
    for (const CensusEntry& e : kEntries) {
        seams.insert(e.seam);
        if (e.filled()) continue;
        ++empty;
        (((names += ' ') += e.seam) += '.') += e.entry;
    }
    char head[96];
    std::snprintf(head, sizeof head, "Seams: %d seams, %d entries, %d empty:", int(seams.size()),
                  int(std::size(kEntries)), empty);
    return head + names;
}

void InstallSeamCensus() {
    RegisterGamePhaseHook(kPhaseUpdatePlay, CountPlayUpdate, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, ResetCount, nullptr);
}
