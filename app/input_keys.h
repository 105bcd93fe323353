#pragma once
// Key numbers: the engine stores and compares keyboard keys as PC scan-set-1 numbers 0..255
// (the numbering the stored key settings use); SDL scan codes are mapped to them in one table.
#include <cstdint>

enum : int32_t {
    kKeyNone = 0,
    kKeyEscape = 0x01,
    kKeyCount = 256,
};

// Key number of an SDL scan code, 0 when the key has no number.
int32_t KeyNumberFromScancode(int32_t scancode);
// SDL scan code of a key number, 0 when none.
int32_t ScancodeFromKeyNumber(int32_t key);

// The keyboard's name for a key number into out (size bytes); 0 with out untouched when the
// key has no name, else the length written plus one.
int GetKeyboardKeyName(char* out, int32_t key, int size = 64);
// Same for the renderer's key-name call: destination first, returns 0 on failure.
int GetKeyName(char* out, int32_t key);

// Display text of an input source kind: 30..38 are mouse and composed sources, 39..249 the key
// (kind - 38), 250 "???".
const char* GetInputCodeName(int32_t code);
