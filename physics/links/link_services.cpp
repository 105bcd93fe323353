#include "physics/links/link_services.h"

#include <atomic>
#include <mutex>

LinkSoundHooks g_LinkSoundHooks = {};
LinkPlayerHooks g_LinkPlayerHooks = {};
LinkGameplayHooks g_LinkGameplayHooks = {};

namespace {

struct LinkSoundSlot {
    int record;  // -1 free
    Vec3 position;
};

// The movers start and stop their sounds on the main thread and inside the step; the slots are small.
std::mutex s_soundLock;
LinkSoundSlot s_linkSounds[kLinkSoundSlots] = {
    {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}},
    {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}},
};

constexpr int kCountedKinds = 64;
std::atomic<int32_t> s_collections[kCountedKinds];

bool IsSet(uint32_t reference) { return reference != 0xFFFFFFFFu; }

}  // namespace

int StartTrackedSound(const Vec3& point, const Vec3& direction, int32_t owner, float volume, int loop) {
    return g_LinkSoundHooks.startTracked ? g_LinkSoundHooks.startTracked(point, direction, owner, volume, loop) : -1;
}

void StopTrackedSound(int slot) {
    if (slot >= 0 && slot < kTrackedSoundSlots && g_LinkSoundHooks.stopTracked) g_LinkSoundHooks.stopTracked(slot);
}

int SetTrackedSoundPlacement(int slot, const Vec3& point, const Vec3& direction) {
    if (slot < 0 || slot >= kTrackedSoundSlots || !g_LinkSoundHooks.placeTracked) return 0;
    return g_LinkSoundHooks.placeTracked(slot, point, direction);
}

int GetTrackedSound(int slot, Vec3* point, Vec3* direction) {
    if (slot < 0 || slot >= kTrackedSoundSlots || !g_LinkSoundHooks.trackedPlacement) return 0;
    return g_LinkSoundHooks.trackedPlacement(slot, point, direction);
}

void StartLinkSound(int record, const Vec3& position, const uint32_t sounds[3]) {
    if (!IsSet(sounds[0]) || !IsSet(sounds[1]) || !IsSet(sounds[2])) return;
    {
        std::lock_guard<std::mutex> lock(s_soundLock);
        int free = -1;
        for (int i = 0; i < kLinkSoundSlots; ++i) {
            if (s_linkSounds[i].record == record) return;
            if (free < 0 && s_linkSounds[i].record < 0) free = i;
        }
        if (free < 0) return;
        s_linkSounds[free] = {record, position};
    }
    if (g_LinkSoundHooks.linkSoundStarted) g_LinkSoundHooks.linkSoundStarted(record, position, sounds);
}

void MoveLinkSound(int record, const Vec3& position) {
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(s_soundLock);
        for (LinkSoundSlot& s : s_linkSounds)
            if (s.record == record) s.position = position, found = true;
    }
    if (found && g_LinkSoundHooks.linkSoundMoved) g_LinkSoundHooks.linkSoundMoved(record, position);
}

void StopLinkSound(int record) {
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(s_soundLock);
        for (LinkSoundSlot& s : s_linkSounds)
            if (s.record == record) s.record = -1, found = true;
    }
    if (found && g_LinkSoundHooks.linkSoundStopped) g_LinkSoundHooks.linkSoundStopped(record);
}

int IsLinkSoundPlaying(int record) {
    std::lock_guard<std::mutex> lock(s_soundLock);
    for (const LinkSoundSlot& s : s_linkSounds)
        if (s.record == record) return 1;
    return 0;
}

void ClearLinkSounds() {
    for (int i = 0; i < kLinkSoundSlots; ++i) {
        int record;
        {
            std::lock_guard<std::mutex> lock(s_soundLock);
            record = s_linkSounds[i].record;
        }
        if (record >= 0) StopLinkSound(record);
    }
}

void CountCollection(int kind) {
    if (kind >= 0 && kind < kCountedKinds) s_collections[kind].fetch_add(1);
    if (g_LinkGameplayHooks.countCollection) g_LinkGameplayHooks.countCollection(kind);
}

int GetCollectionCount(int kind) { return kind >= 0 && kind < kCountedKinds ? s_collections[kind].load() : 0; }

void ResetCollectionCounts() {
    for (auto& c : s_collections) c.store(0);
}

int IndexOfHeldItem(uint32_t uid) { return g_LinkPlayerHooks.indexOfHeldItem ? g_LinkPlayerHooks.indexOfHeldItem(uid) : -1; }
