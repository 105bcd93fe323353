#pragma once
// NPC outline selection: every frame the game render list chooses which models are outlined (characters while the
// water powers are on, the water-power target and secondary model, characters that no longer qualify while they
// fade out) and drives the outline state and fade on each part's game material extension, which the outline
// compiler turns into colours through the outline console values. Main thread, inside the game render list.
#include <cstdint>

constexpr int32_t kNpcOutlineEntries = 96;

struct NpcOutlineEntry {
    int32_t model;
    int32_t strong;
    int32_t target;
    const void* actor;  // the character, or null
};
struct NpcOutlineList {
    NpcOutlineEntry entries[kNpcOutlineEntries];
    int32_t count = 0;
};
extern NpcOutlineList g_NpcOutlineList;

// What the selection asks of the water powers and the characters (null entries: none); the chapter is the game
// flow's.
struct NpcOutlineServices {
    int (*waterPowersMode)();
    int32_t (*waterPowerTargetModel)();
    int32_t (*waterPowerSecondaryModel)();
    // Hands every character of the regions in play (types 1, 4 and 10 with a body, in a region a game view sees)
    // to add with its model, itself and its body's outline word.
    void (*collectCharacters)(void (*add)(int32_t model, const void* actor, int32_t outlineWord));
    int (*isDead)(const void* actor);
    float (*dazedTime)(const void* actor);
    int (*hasUsableLoot)(const void* actor);  // usable inventory and the loot not taken
    int (*hasFrequencyKey)(const void* actor);
};
extern NpcOutlineServices g_NpcOutlineServices;

// Appends unless the list is full or holds the model already; 1 when added.
int AddNpcOutlineEntry(NpcOutlineList& list, int32_t model, const void* actor, int32_t strong, int32_t target);
void RebuildNpcOutlineList(NpcOutlineList& list);
// Drives state and fade on the model's parts and on its attached children (down to the submission's nesting
// limit, so a model attached below itself ends).
void ApplyNpcOutlineState(int32_t model, bool challenge, int32_t strong, const void* actor, int32_t target);
void UpdateNpcOutlineList(NpcOutlineList& list);
// The render list's outline step: the list brought up to date, then drawn (npc_outline_render.h).
void UpdateAndRenderNpcOutlines();
// The strong draw of the list as the last frame's outline step left it (through the front end's strong compiler).
void RenderStrongNpcOutlines();
