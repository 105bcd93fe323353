#include "game/game_ray_cast.h"

namespace {
GameRayCastHook s_hook = nullptr;
}

void SetGameRayCastHook(GameRayCastHook hook) { s_hook = hook; }

int GameRayCast(const Vec3& start, const Vec3& direction, float length, uint32_t filterInfo, GameRayHit* out,
                const void* ignoreBody, int countAsReader) {
    GameRayHit none = {};
    GameRayHit& hit = out ? *out : none;
    if (s_hook) return s_hook(start, direction, length, filterInfo, ignoreBody, countAsReader, &hit);
    hit = {};
    hit.start = start;
    hit.point = Vec3Add(start, Vec3Scale(direction, length));
    hit.objectWords[0] = hit.objectWords[1] = -1;
    hit.bodyPart = -1;
    hit.fraction = 1.0f;
    hit.distance = length;
    return 0;
}
