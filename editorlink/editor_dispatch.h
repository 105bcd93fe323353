#pragma once
// The main-thread end of the editor link: every message an attached editor sends passes through
// EditorMessageDispatch once per frame, under the map lock. Commits go down the commit chain and raise their
// category's follow-up; editor commands 0x10000001-0x10000034 load map data, place the editor camera, set view
// and selection words, run console lines and answer queries. Every count taken from a payload is checked
// against the payload: a short message changes nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class ZWMap;

// The flag console lines from the link run with.
constexpr int kConsoleFromEditorLink = 0x100;

void EditorMessageDispatch(const uint8_t* message, size_t length);
// The same on a given map (tests and fuzzing).
void EditorMessageDispatchOn(ZWMap& map, const uint8_t* message, size_t length);
// Category, chain, the category's follow-up; the area current before stays current.
void ApplyEditorCommit(ZWMap& map, const uint8_t* message, size_t length);
// The follow-up of a category (refresh and reload requests, link resolution, region refresh).
void RunCommitFollowUp(ZWMap& map, int category);
// Map data {area, full flag, block}: the status text is set for a refused block. The map's code (0 loaded).
int LoadAreaMapData(ZWMap& map, const uint8_t* payload, size_t length);

// The first camera record of the current area within a squared distance of 0.001 of the point; -1 none.
int FindCameraNearPoint(ZWMap& map, const Vec3& point);

// The frame's editor hook: the once-per-frame gate cleared, the inbox emptied, a pending reload run (play reset
// first and restarted in place after the refreshes).
void FrameEditorHook(ZWMap* map);
// Whether 0x1000000F was used this frame.
int EditorOncePerFrameGate();


// What other subsystems do after an editor change, filled at start-up by the game; each unfilled one is skipped.
// The sound system collects its active emitters again (categories 11 and 15, map-data loads), takes the area's
// placed sounds anew (refresh request 2, map-data loads, the reload request); the player's item model (category 11)
// and item slots (category 17) are refreshed.
struct EditorFollowUpHooks {
    void (*collectActiveEmitters)() = nullptr;
    void (*refreshPlacedSounds)() = nullptr;
    void (*refreshItemModel)() = nullptr;
    void (*refreshItemSlots)() = nullptr;
};
extern EditorFollowUpHooks g_EditorFollowUpHooks;
// 0x1000002F: up to 32 viewpoint regions, the capture, and the reply through the editor queue: 0x2000000E
// {number, 1} on success, else 0x20000010 without payload. The reply's id.
uint32_t CaptureEnvironmentMapForEditor(int32_t number);

// The editor table blob of 0x10000034, kept as a checked copy.
const std::vector<uint8_t>& EditorTableBlob();
// Console text to the editor: 0x2000000D {channel, text length, text padded to words}.
std::vector<uint8_t> MakeConsoleTextMessage(int channel, const char* text);
// The console forwarding hook while an editor is attached (reliable through the queue, else a datagram).
void ForwardConsoleToEditor(int channel, const char* text, int reliable);
