#pragma once
// Movers: a kind-10 link carries its content item A along a path of track segments (kind 4
// straight tracks, kind 5 splines) chained through their C references, with eased starts and
// stops, spin, loops or ping-pong, pauses and switches to another path. The world step moves every
// mover; a content body is made keyframed and follows the content's placement.
#include <cstdint>

#include "app/core/maths.h"
#include "physics/links/link_system.h"

class PhysRigidBody;

// The eased move from a to b at time t (hundredths) with the mover's timing.
float MoveProfile(float t, const QenMover& m, float a, float b);
Vec3 MoveProfilePoint(float t, const QenMover& m, const Vec3& a, const Vec3& b);
// The time (hundredths) at which a mover with the record's timing reaches fraction f of its move.
int32_t TimeAtFraction(const ZWPhysicsLink& record, float f);

// Called by BuildLink for kind 10; 1 when a mover was added.
int CreateMover(int recordIndex, int contentIndex, PhysRigidBody* body);
// Builds the path from record r and sets up its first segment; 0 when r's chain has no start.
int StartMover(int r, QenMover& m, PhysRigidBody* body, int restart);
// Drops the movers of a record: their sound stops and their path storage goes.
void DropMoversOf(int recordIndex);
void DropAllMovers();
QenMover* FindMoverOf(int recordIndex);
// Copies a record's timing into its mover (checkpoint restore).
void RefreshMoverTiming(int recordIndex);
// The start and end of a segment (game units).
void SegmentEnds(const ZWPhysicsLink& segment, Vec3* start, Vec3* end);
// The point of a segment nearest to a game point.
Vec3 NearestTrackPoint(const ZWPhysicsLink& segment, const Vec3& point);
// Main thread: a content item that a streaming mover carries comes in with its region's models or
// goes with them.
void StreamMoverContent(QenMover& m);
