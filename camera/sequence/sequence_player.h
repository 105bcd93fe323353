#pragma once
// The sequence (timeline) player. A sequence of the map holds tracks, each addressing one target of
// its category and holding keys with a start, an end, a kind and a payload; a step of the player
// moves the sequence's clock and hands every key the step began, runs through or ended to the
// handler registered for its category and kind (the 12 x 64 handler table). Times are seconds; the
// player's state lives in the sequence record's run-time words (ZWSequenceState). Main thread only.
#include <cstddef>
#include <cstdint>

#include "world/graphs/graph_routines.h"
#include "world/map_records.h"
#include "world/sections/sequence_key_kinds.h"

class ZWMap;

// Events handed to a key handler; ReverseStep is or-ed in when the step's dt was negative.
enum SequenceKeyEvent : uint32_t {
    kKeyPrepare = 0,  // once per preparation; time 1.0 the key's first time, else 0.0
    kKeyStart = 1,    // the step began the key; time = track-local time - key start
    kKeyUpdate = 2,   // the key is running (also right after every Start); same time
    kKeyEnd = 3,      // the step passed the key's end; time = track-local time - key end
    kKeyReset = 4,    // sent by play to every key; no map, time 0
};
constexpr uint32_t kReverseStep = 0x8000;
// A time above this carries no time; the stop pass runs keys at 1e23.
constexpr float kNoTimeMarker = 1e22f;
constexpr float kStopPassTime = 1e23f;
// One step of normal play: the rate of a sequence played at normal speed.
constexpr float kSequenceStep = 0.033333335f;

// StepCameraFlags bits set by handlers within a step.
constexpr uint32_t kStepCameraPosition = 0x01, kStepCameraTarget = 0x02, kStepCameraActivated = 0x04,
                   kStepCameraDeactivated = 0x08, kStepHeldAtKey = 0x10;

using SequenceKeyHandler = void (*)(uint32_t event, ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track,
                                    ZWSequenceKey* key, float time);
using TrackSetupHook = void (*)(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
// Gathers the preload references of a sequence into the set (an array of 32-bit values).
using SequencePreloadHook = void (*)(ZWSequence* sequence, ZWMap* map, KLTArrayOf<uint32_t>& set);

// Starts a sequence at startTime with rate (1/30 for normal play): resets its keys and runs at once
// the keys between 0 and startTime.
void SequencePlay(ZWSequence* sequence, ZWMap* map, float startTime, float rate);
// Ends every key under way and stops the sequence at its time.
void SequenceStop(ZWSequence* sequence, ZWMap* map);
// On a stopped sequence only: applies it at the time stored in its time field (the keys between
// previousTime and time run) and stops it again.
void SequenceApplyAtTime(ZWSequence* sequence, ZWMap* map);
// One step of the player.
void AdvanceSequence(ZWSequence* sequence, ZWMap* map, float dt);
// Validates and calls one handler: false for a category or kind out of range, a missing payload
// or no handler.
bool SequenceKeyDispatch(ZWSequenceTrack* track, int kind, uint32_t event, ZWMap* map, ZWSequence* sequence,
                         ZWSequenceKey* key, float time);
void SequenceSendKeyStart(bool reverse, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map,
                          ZWSequenceTrack* track, float time);
void SequenceSendKeyUpdate(bool reverse, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map,
                           ZWSequenceTrack* track, float time);
void SequenceSendKeyEnd(bool reverse, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map, ZWSequenceTrack* track,
                        float time);
// Reset to every enabled key of the enabled tracks, in key order.
void SequenceSendKeyEvent(ZWSequence* sequence);

// The handler tables, filled once at start-up.
void RegisterSequenceKeyHandler(int category, SequenceKeyHandler handler, int kind);
SequenceKeyHandler GetSequenceKeyHandler(int category, int kind);
void SetTrackSetupHook(TrackSetupHook hook, int category);
bool RunTrackSetupHook(int category, ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetSequencePreloadHook(SequencePreloadHook hook);
SequencePreloadHook GetSequencePreloadHook();
// Empties every table (tests).
void ClearSequenceHandlerTables();
// The kind's payload size; 0 for a category outside 0..11 or a kind outside its table.
int GetKeyKindPayloadSize(int category, int kind);

// The track-local time of sequence time t: t without a loop; the time offset plus t while the
// loop is broken; else loopStart + fmod(t - loopStart, loopLength).
float WrapTrackTime(const ZWSequenceTrack& track, float t);
// The key filter: while off every key runs; on, a key runs when a word of the list matches it (none
// for an empty list). A word: bits 28-31 mode, 16-27 sequence index (signed, -1 any), 8-15 and 0-7
// two selectors (signed bytes, -1 any): mode 1 the track and key indices, mode 2 the track's category
// and the key's kind; other modes never match.
struct SequenceKeyFilter {
    static constexpr int kWords = 64;
    int32_t off = 1;
    int32_t count = 0;
    uint32_t words[kWords] = {};
};
extern SequenceKeyFilter g_SequenceKeyFilter;
int MatchKeyFilter(uint32_t filter, int sequenceIndex, int track, int category, int key, int kind);
// The sequence index is the sequence's place in the current area's sequence list (-1 outside it).
int IsSequenceKeyEnabledFor(const ZWSequence* sequence, ZWMap* map, int track, int key);
// Ends the loops of every track not yet broken: the track is marked and its loop's end falls on the
// sequence's current time, so that it runs on past the loop from there.
void BreakTrackLoops(ZWSequence* sequence);
// Holds the sequence at a key: the key runs again next step; StepCameraFlags gets 0x10.
void HoldSequenceAtKey(ZWSequence* sequence, const ZWSequenceKey* key);
// The start condition: true (the sequence waits) while the comparison of its two operands fails;
// once it holds the condition is dropped.
bool CheckSequenceStartCondition(ZWSequence* sequence);
// Sets the start condition: two reference texts of a key payload (read no further than
// kSequenceWaitTextBytes each, so they need not be terminated) and a comparison 0..5.
constexpr size_t kSequenceWaitTextBytes = 32;
void SetSequenceWaitCondition(ZWSequence* sequence, const char* reference, const char* value, int comparison);
// A representative position of the sequence's keys (the first key of a kind that holds one); -1
// when none, else (track << 16) + key.
int GetSequenceReferencePosition(const ZWSequence* sequence, Vec3& out);
// A graph variable's new value from its value a and the operand b: b (operation 0 and any above 4),
// a + b (1), a - b (2), a x b (3), a / b (4; no guard: b = 0 gives an infinite or undefined value,
// which the variables' writers refuse).
namespace GSActions {
float ApplyOperation(int operation, float a, float b);
}
// The key's length in seconds.
inline float KeyLength(const ZWSequenceKey* key) { return key->end - key->start; }
