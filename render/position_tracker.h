#pragma once
// Points that particle systems follow: the game implements a tracker per followed point and a
// manager that releases them. Positions and velocities are in game units.
#include "app/core/maths.h"

class KLPositionTracker {
public:
    virtual ~KLPositionTracker() = default;
    // 1 while the followed thing exists; 0 when it is gone (out then holds the last position).
    virtual int GetPosition(Vec4& out) = 0;
    // 1 while the followed thing exists; 0 and a zero velocity when it is gone.
    virtual int GetVelocity(Vec4& out) = 0;
    virtual void SetOffset(const Vec4& offset) = 0;
};

class KLPositionTrackerManager {
public:
    virtual ~KLPositionTrackerManager() = default;
    // Releases the tracker a slot holds and clears the slot; an empty slot is left alone.
    virtual void ReleaseTracker(KLPositionTracker** slot) = 0;
};
