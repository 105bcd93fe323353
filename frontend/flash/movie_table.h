#pragma once
// The game's front-end and HUD movies: twelve slots, each a movie holder with a name, a state, a layer and a draw
// priority. Layer 0 movies are drawn on the screen in priority order; other layers draw into targets of their own.
// The table is the front end's (the map cannot hold a front-end type): it lives from game initialisation to
// shut-down. Main thread only, except the background pack read, which moves a slot from 1 to 2 or 3.
#include <atomic>
#include <cstdint>

#include "app/core/job_ring.h"
#include "frontend/flash/flash_movie.h"

struct ZWSequence;

constexpr int kFlashMovieSlots = 12;

enum FlashSlotState : int32_t {
    kFlashSlotFree = 0,
    kFlashSlotReading = 1,   // the pack is read on the loader thread
    kFlashSlotRead = 2,      // read, parsed at the next update
    kFlashSlotMissing = 3,   // no pack (or the loader refused the read): freed at the next update
    kFlashSlotHidden = 4,
    kFlashSlotPlaying = 5,
    kFlashSlotFrozen = 6,
    kFlashSlotPaused = 7,
};

struct FlashMovieSlot {
    char name[256] = {};
    std::atomic<int32_t> state{kFlashSlotFree};
    int32_t layer = 0;
    float pendingShow = -1.0f;
    int32_t priority = 0;
    int32_t drawn = 1;
    FlashMovie movie;
    ZWSequence* owner = nullptr;
    uint32_t ownerUid = 0;  // the owner found again by uid (the map may have reloaded)
    uint64_t draws = 0;     // displays since it was loaded

    int32_t State() const { return state.load(); }
};

struct FlashMovieTable {
    FlashMovieSlot slots[kFlashMovieSlots];
    int32_t drawOrder[kFlashMovieSlots] = {};
    int32_t currentSlot = -1;
    // The loader ring the background reads go to (the background loader's by default).
    LoaderTaskQueue* ring = nullptr;
};

// The game's table.
FlashMovieTable& GameFlashMovies();
// Every slot unloaded and freed.
void ClearFlashMovieTable(FlashMovieTable& table);

// A name without a leading "x360 visualiser\" (case ignored).
const char* FlashMovieBaseName(const char* name);
int FlashMovieSlotMatches(const FlashMovieSlot& slot, int32_t layer, const char* name);
int FindFlashMovie(FlashMovieTable& table, const char* name, int32_t layer);
// The movie's slot, loaded and hidden (a movie already open is hidden and stopped); -1 when every slot is busy
// or the pack is missing.
int OpenFlashMovie(FlashMovieTable& table, const char* name, int32_t layer, float width, float height,
                   int32_t priority);
// As OpenFlashMovie on layer 0, reading the pack on the loader thread; -1 when no slot can take it.
int OpenFlashMovieAsync(FlashMovieTable& table, const char* name);
int LoadFlashMovieSlot(FlashMovieSlot& slot, const char* name, int32_t layer, float width, float height,
                       int32_t priority);
void StartFlashMovieSlotLoad(FlashMovieTable& table, FlashMovieSlot& slot, const char* name);
int ReadFlashMoviePackTask(FlashMovieSlot* slot);
void SortFlashMovieSlots(FlashMovieTable& table);
void ShowFlashMovie(ZWSequence* owner, FlashMovieSlot& slot, float seconds);
void HideFlashMovie(FlashMovieSlot& slot);
int32_t PauseFlashMovie(FlashMovieSlot& slot);
int32_t ResumeFlashMovie(FlashMovieSlot& slot);
void FreezeFlashMovie(FlashMovieSlot& slot);
int IsFlashMovieLoading(const FlashMovieSlot& slot);
void CloseFlashMovie(FlashMovieSlot& slot);
void UpdateFlashMovieSlot(FlashMovieSlot& slot, float frames);
void UpdateFlashMovies(FlashMovieTable& table, float frames);
void DrawFlashMovies(FlashMovieTable& table);
// The movies of other layers into their own targets (the pre-render, under "PR:Flash").
void DrawFlashMovieOverlays(FlashMovieTable& table);
// Their targets shown over the screen (the front-end render, after DrawFlashMovies); a movie whose target could
// not be made is drawn on the frame here.
void DrawFlashMovieTargets(FlashMovieTable& table);
// The engine mouse position in 640 x 480 units and the button word (masked with 0x10) to every holder.
void SendMouseToFlashMovies(FlashMovieTable& table, float x, float y, int32_t buttons);
FlashMovieSlot* GetHudMovie(FlashMovieTable& table);
FlashMovieSlot* GetZeptMovie(FlashMovieTable& table);
// The slot index of a slot of the table, -1 for none.
int FlashSlotIndex(const FlashMovieTable& table, const FlashMovieSlot* slot);

// The game's table on layer 0, as the sequence player calls it: slots by index, -1 for none.
namespace game_movies {
int Open(const char* name);
int Find(const char* name);
void Preload(const char* name);
void Show(ZWSequence* sequence, int slot, float start);
void Hide(int slot);
void Pause(int slot);
void Resume(int slot);
void Finish(int slot);  // the key's end marker: the movie freezes on its frame
void Update(int slot, float dt);
int State(int slot);
int IsDone(int slot);
}  // namespace game_movies
