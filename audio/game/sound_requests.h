#pragma once
// Deferred sound requests: code that runs inside the physics step, the AI or the player update files a request in
// a fixed table of 256 instead of starting a sound, and RunSoundRequests carries the pending ones out once per
// game update, between the physics phase and the transforms phase. Kept requests stay in their entry after they
// were carried out, so that their owner can poll whether the sound ended and then release the entry; the others
// are freed by the consumer. The same consumer then plays the queued character sound events.
//
// The physics step (and every contact callback in it) runs on a task worker while the main thread runs on, so the
// table is filed, polled and released under one lock; the consumer runs after the step was waited for.
//
// Also the 16 tracked sounds: long-lived sounds between two points (the electric arcs) that gameplay code starts
// and stops by slot number.
#include <cstdint>

#include "app/core/maths.h"

class QenSoundSystem;
struct CharacterController;

enum SoundRequestKind : int32_t {
    kRequestHeldImpact = 0,  // kept
    kRequestImpact = 1,
    kRequestScrape = 2,      // kept
    kRequestRoll = 3,        // kept
    kRequestSplash = 4,
    kRequestTrackedStart = 5,
    kRequestTrackedStop = 6,
    kRequestSpeech = 7,
    kRequestFallScream = 8,
    kRequestInjury = 9,
    kRequestPlayerLine = 10,
};

constexpr int kSoundRequests = 256;
constexpr int kTrackedSounds = 16;
constexpr int kSoundRequestName = 28;
constexpr uint8_t RequestInUse = 1, RequestFinished = 2, RequestStarted = 4;

struct SoundRequest {
    char cueName[kSoundRequestName];
    char groupName[kSoundRequestName];
    Vec4 position;  // game units
    float p1, p2, p3;
    int32_t id;       // owner actor, tracked-sound slot or 0
    uint32_t result;  // the voice that carrying it out started, 0 none
    int32_t kind;
};

struct TrackedSound {
    int32_t inUse;
    Vec4 pointA, pointB;
    int32_t value;
    int32_t recordIndex;  // the electrified-water record of the slot, -1 none
    int32_t ownerKey;
    float params[6];
    float level;
};

// Request id (1..256) or 0 when the table is full. Names longer than 27 characters are cut.
int32_t QueueSoundRequest(const char* cue, int32_t kind, const char* group, const Vec4& position, float p1, float p2,
                          float p3, int32_t id);
// 0 for id 0 (or one outside the table), else clears the entry's in-use bit and answers 1.
int ReleaseSoundRequest(int32_t id);
// True when the entry is in use, was started and has finished.
int IsSoundRequestDone(int32_t id);

int32_t QueueHeldImpactSound(const Vec4& position, const char* cue, const char* group, float speed, float mass);
int32_t QueueImpactSound(const Vec4& position, const char* cue, const char* group, float speed, float mass);
int32_t QueueScrapeSound(const Vec4& position, const char* cue, const char* group, float p1, float p2, float p3);
int32_t QueueRollSound(const Vec4& position, const char* cue, const char* group, float p1, float p2, float p3);
int32_t QueueSplashSound(const Vec4& position, float speed, float mass);
int32_t QueueTrackedSoundStart(int32_t slot, const Vec4& position);
int32_t QueueTrackedSoundStop(int32_t slot);
int32_t QueueFallScream(int32_t owner, const char* cue);
int32_t QueueInjurySound(int32_t actor, float change, float after);
int32_t QueuePlayerRandomLine();

// The consumer, once per game update on the main thread: the pending requests in table order, then the queued
// character sound events. Answers 1.
int RunSoundRequests(QenSoundSystem& sys);
int RunSoundRequests();

// Empties the request table and the character events (the level set-up and reset: kept entries nobody released
// would otherwise stay taken for good).
void ClearSoundRequests();

// The game's tracked sounds; the physics links and the graph actions reach the same slots through their seam
// (physics/links/link_services.h), which InstallLinkTrackedSounds fills.
namespace GameSound {
// Slot 0..15, or -1 when all 16 are busy or the request table refuses the start (the slot is freed again).
int StartTrackedSound(const Vec4& pointA, const Vec4& pointB, int32_t ownerKey, int32_t value, const float params[6]);
// 1 when the slot (0..15) was busy: freed, and a stop request filed; 0 otherwise.
int StopTrackedSound(int slot);
void StopAllTrackedSounds();
// Frees the owner's slots and stops their arcs at once, without a request.
void StopTrackedSoundsOfOwner(QenSoundSystem& sys, int32_t ownerKey);
int FindFreeTrackedSound();
void SetTrackedSoundPointA(int slot, const Vec4& point);
void SetTrackedSoundPointB(int slot, const Vec4& point);
// Frees every slot without stopping anything (the water's level set-up).
void FreeAllTrackedSounds();
const TrackedSound* GetTrackedSound(int slot);
// A busy slot's copy, taken under the table's lock: 1, else 0 and nothing written.
int ReadTrackedSound(int slot, TrackedSound* out);
// Both points of a busy slot replaced at once: 1, else 0 (a free slot keeps its old points).
int PlaceTrackedSound(int slot, const Vec4& pointA, const Vec4& pointB);
// The electrified-water record (0..255, -1 none) that belongs to slot 0-15; the water's update stores it.
void SetTrackedSoundRecord(int slot, int32_t record);
// Point A and the strength of a busy slot's electrified-water record in use; four zeros otherwise.
Vec4 GetTrackedSoundSource(int slot);
// The water's arc emitters hum through tracked sounds of their own owner key, the emitter's slot as the value.
constexpr int32_t kWaterArcOwnerKey = -2;
int32_t StartWaterArcHum(int32_t emitter, const Vec4& position);
void StopWaterArcHum(int32_t emitter, int32_t slot);
// Each arc hum's slot takes the electrified-water record of its emitter's current bolt, -1 without one.
void LinkWaterArcRecords();
}  // namespace GameSound

// The links' tracked sounds are these slots: point A the link's point, point B its direction, the owner its key,
// the volume and the loop flag the first two parameters.
void InstallLinkTrackedSounds();

// --- Character sound events --------------------------------------------------------------------------------------

constexpr int kCharacterSoundEvents = 128;
struct CharacterSoundEvent {
    int32_t repeat;
    int32_t code;
    int32_t actor;
    CharacterController* character;
    int32_t surface;  // -1 none
    Vec4 hitPoint, hitNormal;
    int32_t hitKind;  // -1 none
    const void* hitObject;
    uint8_t hitFlag;
};
// Queues a report (code, repeat count, actor handle, character); 0 when 128 are queued. Hand and foot codes are
// probed by the consumer: the reports come from inside the physics step, whose worker holds the world as writer, so
// the probe's ray waits for the main thread after the step.
int QueueCharacterSoundEvent(int32_t code, int32_t repeat, int32_t actor, CharacterController* character);
class ZWMap;
// The probe of a queued event: hand codes cast from the lower hand 20 units back along the facing and 5 up (filter
// 16); foot codes need a rectangle under the first foot (0: the report is lost), then cast from the lower foot 20
// units down (filter 16; along the facing for 162 and 164), or straight down with filter 11 when the rectangle has
// no surface. A content item hit is the hit object, its asset the surface id. Other codes and characters without
// the pair's bones are left unprobed (1).
int ProbeCharacterSoundEvent(ZWMap* map, CharacterSoundEvent& e);
int CharacterSoundEventCount();
const CharacterSoundEvent* GetCharacterSoundEvent(int i);

// --- Inspection (console, tests) ---------------------------------------------------------------------------------
uint8_t SoundRequestState(int32_t id);
const SoundRequest* GetSoundRequest(int32_t id);
int PendingSoundRequestCount();
