#include "frontend/flash/movie_table.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/core/console.h"
#include "render/shader/screen_quads.h"
#include "world/map.h"

namespace {

constexpr const char kVisualiserPrefix[] = "x360 visualiser\\";
constexpr size_t kVisualiserPrefixLength = sizeof kVisualiserPrefix - 1;

// Slots whose shown movie has ended since it was shown (the sequence player's "done" test).
bool s_done[kFlashMovieSlots] = {};

void CopyName(FlashMovieSlot& slot, const char* name) {
    std::snprintf(slot.name, sizeof slot.name, "%s", name ? name : "");
}

void UnloadSlot(FlashMovieSlot& slot) {
    {
        FlashRendererLock lock;
        slot.movie.Unload();
    }
    slot.state.store(kFlashSlotFree);
    slot.owner = nullptr;
    slot.pendingShow = -1.0f;
    slot.draws = 0;
}

// The owner gets its saved playback rate back.
void ReleaseOwner(FlashMovieSlot& slot) {
    if (!slot.owner) return;
    ZWMap* map = GetLiveMap();
    const int area = map ? map->GetCurrentArea() : -1;
    if (area >= 0) {
        const int i = map->FindIndexByUid(kUidSequence, slot.ownerUid);
        if (auto* s = static_cast<ZWSequence*>(map->m_sequences[area].At(i, sizeof(ZWSequence)))) {
            if (s->state.rate == 0.0f) s->state.rate = s->state.heldRate;
            s->state.heldRate = 0.0f;
        }
    }
    slot.owner = nullptr;
}

void SetOwner(FlashMovieSlot& slot, ZWSequence* owner) {
    if (slot.owner && slot.owner != owner) ReleaseOwner(slot);
    slot.owner = owner;
    slot.ownerUid = owner ? owner->uid : 0;
}

void RunPackTask(void* slot) { ReadFlashMoviePackTask(static_cast<FlashMovieSlot*>(slot)); }

void LoadStep(FlashMovieSlot& slot) {
    if (slot.State() != kFlashSlotRead) return;
    {
        FlashRendererLock lock;
        if (!slot.movie.Load()) {
            ConsolePrint("Flash: movie \"%s\" could not be read; its slot is freed\n", slot.name);
            slot.state.store(kFlashSlotMissing);
            return;
        }
    }
    slot.movie.QueueStop();
    slot.state.store(kFlashSlotHidden);
    if (slot.pendingShow >= 0.0f) {
        const float seconds = slot.pendingShow;
        slot.pendingShow = -1.0f;
        ShowFlashMovie(slot.owner, slot, seconds);
    }
}

int FirstTakeable(FlashMovieTable& table) {
    for (int i = 0; i < kFlashMovieSlots; ++i)
        if (table.slots[i].State() == kFlashSlotFree) return i;
    for (int i = 0; i < kFlashMovieSlots; ++i)
        if (table.slots[i].State() == kFlashSlotHidden) {
            CloseFlashMovie(table.slots[i]);
            return i;
        }
    return -1;
}

}  // namespace

FlashMovieTable& GameFlashMovies() {
    static FlashMovieTable table;
    return table;
}

void ClearFlashMovieTable(FlashMovieTable& table) {
    for (FlashMovieSlot& slot : table.slots) {
        UnloadSlot(slot);
        slot.name[0] = 0;
        slot.drawn = 1;
        slot.priority = slot.layer = 0;
    }
    table.currentSlot = -1;
    std::memset(s_done, 0, sizeof s_done);
}

const char* FlashMovieBaseName(const char* name) {
    if (!name) return "";
    return strncasecmp(name, kVisualiserPrefix, kVisualiserPrefixLength) == 0 ? name + kVisualiserPrefixLength : name;
}

int FlashMovieSlotMatches(const FlashMovieSlot& slot, int32_t layer, const char* name) {
    return slot.State() != kFlashSlotFree && slot.layer == layer && name && strcasecmp(slot.name, name) == 0;
}

int FindFlashMovie(FlashMovieTable& table, const char* name, int32_t layer) {
    name = FlashMovieBaseName(name);
    for (int i = 0; i < kFlashMovieSlots; ++i)
        if (FlashMovieSlotMatches(table.slots[i], layer, name)) return i;
    return -1;
}

int LoadFlashMovieSlot(FlashMovieSlot& slot, const char* name, int32_t layer, float width, float height,
                       int32_t priority) {
    if (slot.State() != kFlashSlotFree) UnloadSlot(slot);
    CopyName(slot, name);
    slot.layer = layer;
    slot.priority = priority;
    slot.pendingShow = -1.0f;
    const bool ownTarget = layer != 0;
    if (!slot.movie.CreateRenderer(ownTarget, ownTarget ? int32_t(width) : 640, ownTarget ? int32_t(height) : 480) ||
        !slot.movie.LoadFile(slot.name) || !slot.movie.HasRoot()) {
        ConsolePrint("Flash: no movie \"%s\"\n", slot.name);
        UnloadSlot(slot);
        return 0;
    }
    slot.movie.QueueStop();
    slot.state.store(kFlashSlotHidden);
    return 1;
}

int OpenFlashMovie(FlashMovieTable& table, const char* name, int32_t layer, float width, float height,
                   int32_t priority) {
    name = FlashMovieBaseName(name);
    const int found = FindFlashMovie(table, name, layer);
    if (found >= 0) {
        HideFlashMovie(table.slots[found]);
        return found;
    }
    const int i = FirstTakeable(table);
    if (i < 0) return -1;
    // A missing pack frees the slot again and is reported as no slot.
    const int loaded = LoadFlashMovieSlot(table.slots[i], name, layer, width, height, priority);
    SortFlashMovieSlots(table);
    return loaded ? i : -1;
}

int OpenFlashMovieAsync(FlashMovieTable& table, const char* name) {
    name = FlashMovieBaseName(name);
    const int found = FindFlashMovie(table, name, 0);
    if (found >= 0) {
        HideFlashMovie(table.slots[found]);
        return found;
    }
    const int i = FirstTakeable(table);
    if (i < 0) return -1;
    StartFlashMovieSlotLoad(table, table.slots[i], name);
    SortFlashMovieSlots(table);
    return i;
}

void StartFlashMovieSlotLoad(FlashMovieTable& table, FlashMovieSlot& slot, const char* name) {
    if (slot.State() != kFlashSlotFree) UnloadSlot(slot);
    CopyName(slot, name);
    slot.layer = 0;
    slot.priority = 0;
    slot.movie.CreateRenderer(false, 640, 480);
    slot.pendingShow = -1.0f;
    slot.state.store(kFlashSlotReading);
    LoaderTaskQueue& ring = table.ring ? *table.ring : BackgroundLoaderQueue();
    if (!ring.Push(RunPackTask, &slot)) {
        // The slot would wait for a read that never comes: it is freed at the next update instead.
        ConsolePrint("Flash: the background loader is full; movie \"%s\" is not loaded\n", slot.name);
        slot.state.store(kFlashSlotMissing);
    }
}

int ReadFlashMoviePackTask(FlashMovieSlot* slot) {
    if (!slot) return 1;
    int read;
    {
        ScopedLock lock(FlashLock());
        read = slot->movie.LoadLanguagePack(slot->name);
    }
    if (!read) ConsolePrint("Flash: no movie \"%s\"\n", slot->name);
    slot->state.store(read ? kFlashSlotRead : kFlashSlotMissing);
    return 1;
}

void SortFlashMovieSlots(FlashMovieTable& table) {
    for (int i = 0; i < kFlashMovieSlots; ++i) table.drawOrder[i] = i;
    for (int i = 0; i < kFlashMovieSlots; ++i) {
        int best = i;
        for (int j = i + 1; j < kFlashMovieSlots; ++j)
            if (table.slots[table.drawOrder[j]].priority < table.slots[table.drawOrder[best]].priority) best = j;
        std::swap(table.drawOrder[i], table.drawOrder[best]);
    }
}

void ShowFlashMovie(ZWSequence* owner, FlashMovieSlot& slot, float seconds) {
    const int32_t state = slot.State();
    if (state >= kFlashSlotReading && state <= kFlashSlotMissing) {
        slot.pendingShow = seconds;
        SetOwner(slot, owner);
        return;
    }
    if (state < kFlashSlotHidden || state > kFlashSlotFrozen) return;
    SetOwner(slot, owner);
    slot.movie.QueueRestart();
    slot.movie.QueuePlay();
    slot.movie.QueueAdvance(seconds);
    slot.state.store(kFlashSlotPlaying);
}

void HideFlashMovie(FlashMovieSlot& slot) {
    const int32_t state = slot.State();
    if (state != kFlashSlotPlaying && state != kFlashSlotFrozen) return;
    ReleaseOwner(slot);
    slot.movie.QueueStop();
    slot.state.store(kFlashSlotHidden);
}

int32_t PauseFlashMovie(FlashMovieSlot& slot) {
    const int32_t state = slot.State();
    if (state == kFlashSlotPlaying || state == kFlashSlotFrozen) slot.state.store(kFlashSlotPaused);
    return state;
}

int32_t ResumeFlashMovie(FlashMovieSlot& slot) {
    const int32_t state = slot.State();
    if (state == kFlashSlotHidden || state == kFlashSlotFrozen || state == kFlashSlotPaused)
        slot.state.store(kFlashSlotPlaying);
    return state;
}

void FreezeFlashMovie(FlashMovieSlot& slot) {
    if (slot.State() == kFlashSlotPlaying) slot.state.store(kFlashSlotFrozen);
}

int IsFlashMovieLoading(const FlashMovieSlot& slot) {
    const int32_t state = slot.State();
    return state >= kFlashSlotReading && state <= kFlashSlotMissing;
}

void CloseFlashMovie(FlashMovieSlot& slot) {
    ReleaseOwner(slot);
    UnloadSlot(slot);
}

void UpdateFlashMovieSlot(FlashMovieSlot& slot, float frames) {
    const int32_t state = slot.State();
    slot.movie.Update(state == kFlashSlotPlaying ? frames : 0.0f);
    if (state == kFlashSlotReading || state == kFlashSlotRead) {
        LoadStep(slot);
        if (slot.pendingShow >= 0.0f) slot.pendingShow += frames * kFlashFrameSeconds;
    }
    if (slot.State() == kFlashSlotMissing) UnloadSlot(slot);
}

void UpdateFlashMovies(FlashMovieTable& table, float frames) {
    for (int i = 0; i < kFlashMovieSlots; ++i) {
        table.currentSlot = i;
        UpdateFlashMovieSlot(table.slots[i], frames);
    }
    table.currentSlot = -1;
}

namespace {

bool Drawable(const FlashMovieSlot& slot) {
    const int32_t state = slot.State();
    return (state == kFlashSlotPlaying || state == kFlashSlotFrozen) && slot.drawn && slot.movie.HasRoot();
}

}  // namespace

void DrawFlashMovies(FlashMovieTable& table) {
    for (int k = 0; k < kFlashMovieSlots; ++k) {
        FlashMovieSlot& slot = table.slots[table.drawOrder[k]];
        if (slot.layer != 0 || !Drawable(slot)) continue;
        slot.movie.Display();
        ++slot.draws;
    }
}

void DrawFlashMovieOverlays(FlashMovieTable& table) {
    for (FlashMovieSlot& slot : table.slots) {
        if (slot.layer == 0 || !Drawable(slot) || !slot.movie.GetRenderTargetTexture()) continue;
        slot.movie.Display();
        ++slot.draws;
    }
}

void DrawFlashMovieTargets(FlashMovieTable& table) {
    for (FlashMovieSlot& slot : table.slots) {
        if (slot.layer == 0 || !Drawable(slot)) continue;
        // A movie of its own target is shown by its texture over the screen (its colours are coverage-weighted,
        // its alpha the coverage), over the part its last display drew (the rest of the target is clear); one
        // whose target could not be made draws on the frame here.
        if (const uint32_t texture = slot.movie.GetRenderTargetTexture()) {
            float a[4];
            if (!slot.movie.GetDrawnArea(a)) continue;
            DrawScreenQuad(a[0] * 640.0f, a[1] * 480.0f, (a[2] - a[0]) * 640.0f, (a[3] - a[1]) * 480.0f, 0,
                           int32_t(texture), 0xFFFFFFFFu, a[0], a[1], a[2], a[3], kQuadPremultiplied | kQuadNoAlphaTest);
        } else {
            slot.movie.Display();
            ++slot.draws;
        }
    }
}

void SendMouseToFlashMovies(FlashMovieTable& table, float x, float y, int32_t buttons) {
    for (FlashMovieSlot& slot : table.slots) slot.movie.SetMouse(x * 0.0015625f, y * 0.0020833334f, buttons & 0x10);
}

FlashMovieSlot* GetHudMovie(FlashMovieTable& table) {
    const int i = FindFlashMovie(table, "flash\\hud_fullscreen", 0);
    return i >= 0 ? &table.slots[i] : nullptr;
}

FlashMovieSlot* GetZeptMovie(FlashMovieTable& table) {
    const int i = FindFlashMovie(table, "flash\\zept", 0);
    return i >= 0 ? &table.slots[i] : nullptr;
}

int FlashSlotIndex(const FlashMovieTable& table, const FlashMovieSlot* slot) {
    if (!slot || slot < table.slots || slot >= table.slots + kFlashMovieSlots) return -1;
    return int(slot - table.slots);
}

// --- The sequence player's view ----------------------------------------------------------------

namespace game_movies {

namespace {

FlashMovieSlot* Slot(int slot) {
    return slot >= 0 && slot < kFlashMovieSlots && GameFlashMovies().slots[slot].State() != kFlashSlotFree
               ? &GameFlashMovies().slots[slot]
               : nullptr;
}

// Sequence keys name movies with or without their folder.
int FindEither(const char* name) {
    if (!name || !name[0]) return -1;
    int i = FindFlashMovie(GameFlashMovies(), name, 0);
    if (i >= 0 || std::strchr(name, '\\')) return i;
    char full[300];
    std::snprintf(full, sizeof full, "flash\\%s", name);
    return FindFlashMovie(GameFlashMovies(), full, 0);
}

}  // namespace

int Open(const char* name) {
    const int found = FindEither(name);
    if (found >= 0) {
        HideFlashMovie(GameFlashMovies().slots[found]);
        return found;
    }
    if (!name || !name[0]) return -1;
    if (std::strchr(name, '\\')) return OpenFlashMovie(GameFlashMovies(), name, 0, 0.0f, 0.0f, 0);
    char full[300];
    std::snprintf(full, sizeof full, "flash\\%s", name);
    return OpenFlashMovie(GameFlashMovies(), full, 0, 0.0f, 0.0f, 0);
}

int Find(const char* name) { return FindEither(name); }

void Preload(const char* name) {
    if (FindEither(name) >= 0 || !name || !name[0]) return;
    char full[300];
    std::snprintf(full, sizeof full, std::strchr(name, '\\') ? "%s" : "flash\\%s", name);
    OpenFlashMovieAsync(GameFlashMovies(), full);
}

void Show(ZWSequence* sequence, int slot, float start) {
    if (FlashMovieSlot* s = Slot(slot)) {
        s_done[slot] = false;
        ShowFlashMovie(sequence, *s, start);
    }
}

void Hide(int slot) {
    if (FlashMovieSlot* s = Slot(slot)) {
        const int32_t state = s->State();
        HideFlashMovie(*s);
        if (state == kFlashSlotPlaying || state == kFlashSlotFrozen) s_done[slot] = true;
    }
}

void Pause(int slot) {
    if (FlashMovieSlot* s = Slot(slot)) PauseFlashMovie(*s);
}

void Resume(int slot) {
    if (FlashMovieSlot* s = Slot(slot)) ResumeFlashMovie(*s);
}

void Finish(int slot) {
    if (FlashMovieSlot* s = Slot(slot)) {
        FreezeFlashMovie(*s);
        ReleaseOwner(*s);
        s_done[slot] = true;
    }
}

// The table advances its movies once per update itself.
void Update(int, float) {}

int State(int slot) {
    const FlashMovieSlot* s = Slot(slot);
    return s ? s->State() : -1;
}

int IsDone(int slot) { return Slot(slot) && s_done[slot] ? 1 : 0; }

}  // namespace game_movies
