#pragma once
// The map access lock of the editor host: the map's one lock (MapLock), shared by the game update, the editor's
// map messages, the exports and the world-server history replay. A blocking acquire sets a 10 ms waiting hint,
// so that a host keeping the lock in its idle loop (ZWAcquireAccess) lets it in.
#include <cstdint>

extern "C" {
void ZWMapAccessAcquire();
void ZWMapAccessRelease();
// For a host that keeps the lock while idle: leaves the lock held since its previous call, sleeps for the
// waiting hint, clears it and tries the lock without waiting. 1 held, 0 not.
int ZWAcquireAccess();
}

// Depth of blocking acquires not yet released, and the waiting hint in milliseconds.
int32_t ZWMapAccessDepth();
int32_t ZWMapAccessHint();

// Holds the map access lock for a scope, as a blocking acquire.
class ZWMapAccessScope {
public:
    ZWMapAccessScope() { ZWMapAccessAcquire(); }
    ~ZWMapAccessScope() { ZWMapAccessRelease(); }
    ZWMapAccessScope(const ZWMapAccessScope&) = delete;
    ZWMapAccessScope& operator=(const ZWMapAccessScope&) = delete;
};
