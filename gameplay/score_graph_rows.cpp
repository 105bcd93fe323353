#include "gameplay/score_graph_rows.h"

#include "gameplay/score_events.h"
#include "gameplay/score_feats.h"
#include "script/game/graphs/graph_action_fields.h"

namespace QenScore {

int RunScoreGraphRow(int row, GSElement* e) {
    using namespace GSActions;
    if (row == kRowSetHazardTriggered) {
        // "Gas Leak", "Fuse Box", "Breach"; another index names no hazard.
        static constexpr int32_t kHazardKinds[] = {kScoreGasLeak, kScoreFuseBox, kScoreBreachDestroyed};
        const int32_t hazard = Int(e, row, 1);
        if (hazard >= 0 && hazard < 3) OnObjectDestroyed(kHazardKinds[hazard]);
        return kTrue;
    }
    if (row == kRowAwardBonusPoints) {
        ScoreBonus(WordValue(e, row, 1));
        return kTrue;
    }
    if (row == kRowPassengerRescued) {
        const int32_t count = WordValue(e, row, 1);
        CountRescuedPassengers(count == 0 ? 1 : count);
        return kTrue;
    }
    return 0;
}

}  // namespace QenScore
