// The aim's target search over a crowded frame: 64 characters (two hit zones each), 100 damageable objects and 200
// physics bodies spread over a 5000-unit fan ahead of the eye, seen through a ray stand-in of balls (the same ray
// work for both sides).
//   FindAimTarget: Player::FindAimTarget over its populations table for 64 aims across the fan; its baseline is one
//   plain loop over the same candidates with the same tests (line distance, ahead of eye and muzzle, the two rays,
//   the hit's nearness and the reference range) and the same priority, without the table. "ratio_to_plain" is the
//   search's time over the plain loop's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_timing.h"
#include "game/game_ray_cast.h"
#include "player/player_aim_geometry.h"
#include "player/player_record.h"
#include "player/player_targeting.h"

namespace {

struct Ball {
    Vec3 centre;
    float radius;
    int32_t kind;
    int32_t id;
};
std::vector<Ball> g_people, g_damageable, g_physics, g_all;

int BallCast(const Vec3& start, const Vec3& dir, float length, uint32_t, const void*, int, GameRayHit* out) {
    float best = length;
    const Ball* hit = nullptr;
    for (const Ball& b : g_all) {
        const Vec3 m = Vec3Sub(start, b.centre);
        const float bq = Vec3Dot(m, dir), c = Vec3Dot(m, m) - b.radius * b.radius, disc = bq * bq - c;
        if (disc < 0.0f) continue;
        const float t = -bq - std::sqrt(disc);
        if (t >= 0.0f && t < best) best = t, hit = &b;
    }
    GameRayHit h{};
    h.start = start;
    h.kind = hit ? hit->kind : 0;
    h.objectWords[0] = hit ? hit->id : -1;
    h.fraction = length > 0.0f ? best / length : 1.0f;
    h.distance = best;
    h.point = Vec3Add(start, Vec3Scale(dir, best));
    if (out) *out = h;
    return hit ? 1 : 0;
}

void MakeScene() {
    if (!g_all.empty()) return;
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8 & 0xFFFF; };
    auto place = [&](std::vector<Ball>& list, int count, int32_t kind, float radius) {
        for (int i = 0; i < count; ++i) {
            const float x = 400.0f + float(next() % 4600), y = float(int(next() % 1200) - 600);
            list.push_back({MakeVec3(x, y, -150.0f - float(next() % 100)), radius, kind, int32_t(list.size())});
        }
    };
    place(g_people, 128, kGameRayHitCharacter, 15.0f);  // 64 characters, two zones each
    for (size_t i = 0; i < g_people.size(); ++i) g_people[i].id = int32_t(i / 2);
    place(g_damageable, 100, kGameRayHitContent, 25.0f);
    place(g_physics, 200, kGameRayHitOtherBody, 20.0f);
    for (auto* l : {&g_people, &g_damageable, &g_physics}) g_all.insert(g_all.end(), l->begin(), l->end());
    g_PlayerAimPopulations = PlayerAimPopulations{
        [] { return int32_t(g_people.size() / 2); },
        [](int32_t row, int32_t* id, Vec3* zones, int32_t) {
            *id = g_people[size_t(row) * 2].id;
            zones[0] = g_people[size_t(row) * 2].centre;
            zones[1] = g_people[size_t(row) * 2 + 1].centre;
            return int32_t(2);
        },
        [] { return int32_t(g_damageable.size()); },
        [](int32_t i, int32_t* content, Vec3* position) {
            *content = g_damageable[size_t(i)].id;
            *position = g_damageable[size_t(i)].centre;
            return 1;
        },
        [] { return int32_t(g_physics.size()); },
        [](int32_t i, int32_t* ids, Vec3* positions, int32_t) {
            ids[0] = g_physics[size_t(i)].id;
            positions[0] = g_physics[size_t(i)].centre;
            return int32_t(1);
        },
        [](const GameRayHit& hit, int32_t id) { return hit.kind == kGameRayHitOtherBody && hit.objectWords[0] == id ? 1 : 0; },
    };
    SetGameRayCastHook(BallCast);
}

const Vec3 kEye = MakeVec3(0, 0, -180), kMuzzle = MakeVec3(40, 20, -140);
// The aim sweeps the fan frame by frame.
Vec3 AimOf(int frame) {
    const float a = float(frame % 64) * 0.01f - 0.32f;
    return MakeVec3(std::cos(a), std::sin(a), 0.0f);
}

bool Seen(const Vec3& eye, const Vec3& c, const Vec3& muzzle, int32_t kind, int32_t id, Vec3& h) {
    const Vec3 d = Vec3Sub(c, eye);
    const float l = Vec3Length(d);
    GameRayHit hit{};
    if (!GameRayCast(eye, Vec3Scale(d, 1.0f / l), l, 11u, &hit) || hit.kind != kind || hit.objectWords[0] != id)
        return false;
    h = Vec3Add(eye, Vec3Scale(d, hit.fraction));
    const Vec3 m = Vec3Sub(h, muzzle);
    const float ml = Vec3Length(m);
    GameRayHit second{};
    if (ml > 0.0f && GameRayCast(muzzle, Vec3Scale(m, 1.0f / ml), ml, 11u, &second) &&
        (second.kind != kind || second.objectWords[0] != id))
        return false;
    return true;
}

// The same tests and priority in one plain loop over the three lists.
bool PlainSearch(const Vec3& aim, int32_t& outKind, int32_t& outId) {
    for (const auto* list : {&g_people, &g_damageable, &g_physics}) {
        float best = 3.4028235e38f;
        bool found = false;
        for (const Ball& b : *list) {
            const float d = DistanceToLine(b.centre, kEye, aim);
            if (!(d < 120.0f) || !(d < best)) continue;
            if (Vec3Dot(Vec3Sub(b.centre, kEye), aim) < 0.0f || Vec3Dot(Vec3Sub(b.centre, kMuzzle), aim) < 0.0f) continue;
            Vec3 h;
            if (!Seen(kEye, b.centre, kMuzzle, b.kind, b.id, h) || !(Vec3Length(Vec3Sub(h, b.centre)) < 120.0f)) continue;
            const float r = Vec3Length(Vec3Sub(b.centre, kEye));
            if (r < 300.0f || r > 5000.0f) continue;
            best = d, found = true, outKind = b.kind, outId = b.id;
        }
        if (found) return true;
    }
    return false;
}

// A batch of 64 frames of the search, and the plain loop over the same 64 aims.
void FindAimTarget(benchmark::State& state) {
    MakeScene();
    int found = 0, plainFound = 0;
    const PathAndBaselineSeconds s = TimePathAgainstBaseline(
        state,
        [&] {
            for (int frame = 0; frame < 64; ++frame) {
                Vec4 point{};
                int32_t index = -1, kind = 0;
                found += g_Player.FindAimTarget(kEye, AimOf(frame), kMuzzle, kEye, point, index, kind);
                benchmark::DoNotOptimize(index);
            }
        },
        [&] {
            for (int frame = 0; frame < 64; ++frame) {
                int32_t kind = 0, id = -1;
                plainFound += PlainSearch(AimOf(frame), kind, id);
                benchmark::DoNotOptimize(id);
            }
        });
    state.counters["ratio_to_plain"] = s.Ratio();
    state.counters["found_per_frame"] = double(found) / double(64 * state.iterations());
    state.counters["plain_found_per_frame"] = double(plainFound) / double(64 * state.iterations());
}

}  // namespace

BENCHMARK(FindAimTarget);
BENCHMARK_MAIN();
