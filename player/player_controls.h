#pragma once
// The controls as a player reads and changes them: the rows of the controls table (what a key does, over the
// actions of the player's action sets that share it), each row's key and pad text read from the bindings in force,
// the table written as the README's markdown, and the bindings kept in the settings store. The bindings themselves
// are the one table of player_input.cpp; nothing here holds a key. Main thread.
#include <cstdint>
#include <string>

class RegistryStore;

// An action of the player's sets: its set position (PlayerActionSetPosition) and its number there.
struct PlayerActionRef {
    int32_t set;
    int32_t action;
};

enum : int32_t { kControlRowActions = 20 };

struct PlayerControlRow {
    const char* does;
    PlayerActionRef actions[kControlRowActions];
    int32_t count;
    // Shown where the row's actions have no binding on that device ("" for none).
    const char* keyNote;
    const char* padNote;
};

int32_t PlayerControlRowCount();
// Row i, or null outside 0..count-1.
const PlayerControlRow* PlayerControlRowAt(int32_t i);
// Whether the row lists actions that do nothing yet (the table's last two rows: read by the player but not passed on
// to the character, or read by no code).
bool IsUnusedControlRow(int32_t i);

// The row's key and pad text: the names of its actions' sources in that scheme (0 pad, 1 keyboard and mouse), the
// distinct ones joined by " / " in the row's order, or the row's note when none is bound. Read from the input map's
// sets when they exist, else from the default table.
std::string PlayerControlText(int32_t row, int32_t scheme);
// The display name of a source kind in a scheme: "Space", "Left mouse button", "W A S D" (the movement keys in
// force), "A", "Left stick", ...; "" for none.
std::string ControlSourceName(int32_t kind, int32_t scheme);
// The source kind a display name names in a scheme (any letter case); -1 when none. "-" is kSourceNone.
int32_t ControlSourceFromName(const char* name, int32_t scheme);

// The README's table: a header, then one line per row "| Key | Pad | What it does |".
std::string PlayerControlsMarkdown();

// The settings store's key of the changed bindings: one text value per changed action, named "SET.ACTION"
// ("InGame.Cover") and holding "KEY, PAD" by display name; an empty half keeps that scheme's binding, "-" unbinds it.
constexpr const char* kControlsRegistryKey = "SOFTWARE\\Velloran\\Qentara\\CONTROLS";
// Applies the store's values to the player's sets in the input map; a value that names no action or no source is
// reported and skipped. The number of bindings changed.
int ApplyStoredBindings(const RegistryStore& store);
// Writes every action whose binding differs from the default table into the store (and removes nothing else).
// 0 when the store is full.
int StoreChangedBindings(RegistryStore& store);
// The same through the settings file: read at start-up, written after a rebinding. 1 on success.
int LoadBindingsFromFile(const char* path);
int SaveBindingsToFile(const char* path);
