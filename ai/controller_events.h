#pragma once
// What a controller's event handling asks of its neighbours: the water test of an actor and the zone test of the
// controller's team (the sight test of one actor by another is CanSeeActor, ai/actor_perception.h). The controller operations themselves (OnEvent,
// ProcessEvents, UpdateAlert, GetBehaviourTo and the event-memory queries) are CAIController members defined in
// ai/controller_events.cpp.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CAIController;

// The actor stands in water at least 1 unit deep at its ground point.
bool IsActorInWater(CActor* actor);
// The team zone test. The team's zone rectangles (its patrol and attack zones) that lie in the region of the
// rectangle under the point (with onlySameRect: the point's own rectangle) are the candidates; the point is at an
// edge when it lies within 40 units of a candidate's way out of its region (the navigation layer's edge test,
// g_AIPathHooks.nearZoneEdge). Without out: true when a candidate was found and the point is at no edge. With out:
// out receives the point, pushed away from the edges (PushAwayFromEdges, the pawn's region, distance 0) where it is
// at one, and the answer is whether a candidate was found.
bool IsPointInTeamZone(const CAIController& controller, Vec3* out, bool onlySameRect, const Vec3& point);

// Events a controller files each second: the event-memory age rate, and the hearing reach per unit of the pawn's
// hearing factor (in the air, and submerged).
constexpr float kHearingReach = 10000.0f;
constexpr float kHearingReachSubmerged = 1000.0f;
