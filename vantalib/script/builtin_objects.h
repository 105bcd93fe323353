#pragma once
// The Math, Color, Sound and Key objects: Math and Key live on the built-in global object, Color
// and Sound are its constructors. The game sends key presses through NotifyKeyEvent.
#include "vantalib/script/as_object.h"

#include <cstdint>

namespace vantalib {

class CASColorObject : public CASObject {
public:
    CRef<CASObjectInterface> target;
};

class CASSoundObject : public CASObject {
public:
    CPooledString name;
    int64_t soundId = -1;
};

class CASKeyObject : public CASObject {
public:
    static constexpr int32_t kMaxCode = 222;
    uint8_t keyState[28] = {};
    CArray<CRef<CASObjectInterface>> listeners;
    int32_t lastCode = 0;

    bool IsDown(int32_t code) const { return uint32_t(code) <= uint32_t(kMaxCode) && (keyState[code / 8] >> (code % 8)) & 1; }
    void KeyDown(int32_t code);
    void KeyUp(int32_t code);
};

CASObject* MakeMathObject();
CASKeyObject* MakeKeyObject();
void ColorConstructor(CASFunctionCall* call);
void SoundConstructor(CASFunctionCall* call);

// A key press (down) or release of the game: the Key object's state, its listeners and the joypad
// button bits. Codes above 222 are ignored.
void NotifyKeyEvent(int32_t code, bool down);

}  // namespace vantalib
