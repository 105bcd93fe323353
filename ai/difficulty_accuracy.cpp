// The current difficulty's accuracy factor, read from the act's difficulty records.
#include "ai/difficulty_accuracy.h"

#include <cmath>
#include <cstring>

#include "game/game_flow.h"
#include "world/game_map.h"
#include "world/map.h"

namespace {
constexpr int kDifficultyAccuracyFloat = 3;
}  // namespace

float GetDifficultyAccuracyFactor() {
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (!map) return 1.0f;
    const int level = CurrentDifficulty >= 0 && CurrentDifficulty < 3 ? CurrentDifficulty : 1;
    float v = 1.0f;
    std::memcpy(&v, &map->m_player.difficulty[level][kDifficultyAccuracyFloat], sizeof v);
    return std::isfinite(v) && v > 0.0f ? v : 1.0f;
}
