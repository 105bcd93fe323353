#pragma once
// Lists the game keeps over the actor table: the actors standing in a region, the cameras that follow the player's
// actor, and the per-step character rows of the world step. Main thread unless said.
#include <cstdint>

class CActor;

// The actors standing in a region (by the table's region index, in slot order), at most 64; made on the region's
// first request and filled again at every request. Null for a region below -1.
constexpr int kRegionActorListSize = 64;
struct RegionActorList {
    int32_t region;
    int32_t count;
    CActor* actors[kRegionActorListSize];
};
RegionActorList* GetRegionActorList(int region);
// The lists made so far forgotten (the AI's level clear).
void ClearRegionActorLists();

// True when no live, placed actor that is still alive stands in any of the regions (by the region lists above);
// the player, bullets, grenades and gun turrets do not count. An empty list is clear.
bool AreRegionsClearOfActors(const int32_t* regions, int count);

// The cameras that follow the player register the field holding their target's running id; the
// player's actor set-up writes its id into each. A field registered later gets the id at once.
// At most 8 fields; 1 when registered.
int RegisterPlayerCameraTarget(int32_t* targetActorId);
void UnregisterPlayerCameraTarget(int32_t* targetActorId);
// The player's actor is made: its running id goes to every registered camera target.
void PlayerActorSetup(const CActor& actor);
// The running id the last set-up wrote; 0 before any.
int32_t PlayerCameraTargetId();
// The table was reset: the next set-up's id is the first again (the registered fields keep theirs until then).
void ForgetPlayerCameraTargetId();

// The per-step character rows (the world step's visiting order): an actor's character joins or leaves them through
// a queue applied before the next step; a queued opposite entry is cancelled instead. Under the actor lists' lock.
void QueueCharacterStepAdd(CActor* actor);
void QueueCharacterStepRemove(CActor* actor);
// Applies the queue: 1 when the rows changed.
int ApplyCharacterStepQueue();
int CharacterStepRowCount();
CActor* CharacterStepRowAt(int row);  // null outside the rows
void ClearCharacterStepRows();
// An actor the table frees leaves the rows and the queue.
void ForgetCharacterStepActor(CActor* actor);
