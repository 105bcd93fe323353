#pragma once
// The cover, peek, cover-entry and combat-position executors work on the navigation mesh's cover edges and the AI's
// service queries, which lie above the AI: the controller's executors (ai/task_cover.cpp) hand their task to these
// hooks, which the AI tactics fill at start-up (ai/tactics/task_cover.cpp). While an entry is null its kinds fail on
// their first call, as every executor not built does.
#include <cstdint>

#include "app/core/maths.h"

class CAIController;
struct AITask;

struct AICoverTaskHooks {
    int32_t (*takeCover)(CAIController& controller, AITask& task, int32_t state);
    int32_t (*moveToCover)(CAIController& controller, AITask& task, int32_t state);
    // Task_CoverDirection, Task_PeekFire, Task_PeekGrenade and Task_Peek: one cycle with the kind's own rules.
    int32_t (*peek)(CAIController& controller, AITask& task, int32_t state, int32_t kind);
    int32_t (*takeWaterCover)(CAIController& controller, AITask& task, int32_t state);
    int32_t (*enterCover)(CAIController& controller, AITask& task, int32_t state);
    int32_t (*evaluateCombat)(CAIController& controller, AITask& task, int32_t state);
    int32_t (*surface)(CAIController& controller, AITask& task, int32_t state);
    // A controller's cover record (its m_pCover): the direction it protects from (into the walkable side) and its
    // height (tall from 120). False for no record.
    bool (*coverFacts)(const void* cover, Vec3& protectedDirection, float& height);
    // Where a pawn peeking from a cover record to a side (PeekDirection_*) shows itself: past the record's corner on
    // that side, on the floor. False for none; a null entry gives none.
    bool (*peekPoint)(const void* cover, int32_t peekDirection, Vec3& point);
    // The controller's every-frame cover tracking: the cover record of its held cover box in the navigation mesh of
    // its pawn's region (null none). Null entry: no cover is ever held.
    void* (*trackCover)(CAIController& controller);
    // The retreat's probe: whether the navigation mesh of the pawn's region leaves the way from the ground point
    // along offset free. Null entry: no way is free.
    bool (*retreatWayFree)(CAIController& controller, const Vec3& ground, const Vec3& offset);
    // Whether the controller's cover record shields it from a point (a grenade's). Null entry: no cover shields.
    bool (*coverShieldsFrom)(CAIController& controller, const Vec3& point);
};
extern AICoverTaskHooks g_AICoverTaskHooks;

