#include "vantalib/host/movie_table.h"

#include <cstring>
#include <strings.h>

#include "vantalib/host/game_movie_host.h"
#include "world/map.h"

namespace vantalib {

namespace {

struct SlotState {
    int state = kMovieStatePlaying;
    int done = 0;
    uint32_t sequenceUid = 0;  // the handed sequence, found again by uid (the map may have reloaded)
    bool holds = false;
};
SlotState s_slot;

bool Valid(int slot) { return slot == 0 && HostedMovie().IsLoaded(); }

// The movie gives its sequence back the rate it held.
void Release() {
    ZWMap* map = s_slot.holds ? GetLiveMap() : nullptr;
    const int area = map ? map->GetCurrentArea() : -1;
    if (area >= 0) {
        const int i = map->FindIndexByUid(kUidSequence, s_slot.sequenceUid);
        if (auto* s = static_cast<ZWSequence*>(map->m_sequences[area].At(i, sizeof(ZWSequence)))) {
            if (s->state.rate == 0.0f) s->state.rate = s->state.heldRate;
            s->state.heldRate = 0.0f;
        }
    }
    s_slot.holds = false;
}

void End() {
    s_slot.state = kMovieStateHidden;
    s_slot.done = 1;
    Release();
}

}  // namespace

int FindFlashMovie(const char* name) {
    if (!name || !HostedMovie().IsLoaded()) return -1;
    const char* full = HostedMovie().GetName().c_str();
    const char* base = std::strrchr(full, '\\');
    base = base ? base + 1 : full;
    return strcasecmp(name, full) == 0 || strcasecmp(name, base) == 0 ? 0 : -1;
}

int OpenFlashMovie(const char* name) { return FindFlashMovie(name); }

void PreloadFlashMovie(const char*) {}

void ShowFlashMovie(ZWSequence* sequence, int slot, float) {
    if (!Valid(slot)) return;
    if (s_slot.holds && (!sequence || s_slot.sequenceUid != sequence->uid)) Release();
    s_slot.state = kMovieStatePlaying;
    s_slot.done = 0;
    if (sequence) s_slot.holds = true, s_slot.sequenceUid = sequence->uid;
}

void HideFlashMovie(int slot) {
    if (Valid(slot)) End();
}

void PauseFlashMovie(int slot) {
    if (Valid(slot)) s_slot.state = kMovieStatePaused;
}

void ResumeFlashMovie(int slot) {
    if (Valid(slot)) s_slot.state = kMovieStatePlaying;
}

void FinishFlashMovie(int slot) {
    if (Valid(slot) && s_slot.state == kMovieStatePlaying) s_slot.state = kMovieStateFinishing;
}

void UpdateFlashMovieSlot(int slot, float) {
    if (Valid(slot) && s_slot.state == kMovieStateFinishing) End();
}

int FlashMovieState(int slot) { return Valid(slot) ? s_slot.state : -1; }

int IsFlashMovieDone(int slot) { return Valid(slot) ? s_slot.done : 0; }

int TestFrontEndState(int) { return 0; }

}  // namespace vantalib
