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
// Whether the point lies in a region of the controller's team zone; out, when given, receives the point. The teams
// carry no zones yet: any point over a map rectangle counts as in the zone.
bool IsPointInTeamZone(const CAIController& controller, Vec3* out, bool onlySameRect, const Vec3& point);

// Events a controller files each second: the event-memory age rate, and the hearing reach per unit of the pawn's
// hearing factor (in the air, and submerged).
constexpr float kHearingReach = 10000.0f;
constexpr float kHearingReachSubmerged = 1000.0f;
