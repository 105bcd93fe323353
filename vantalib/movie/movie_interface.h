#pragma once
// The control interface the host drives a movie through, which every display character also
// implements.
#include "vantalib/movie/geometry.h"
#include "vantalib/script/as_value.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CMovie;
class CMovieDefinitionSub;

enum PlayState : int32_t { kPlaying = 0, kStopped = 1 };

class CMovieInterface : public virtual CRefCount {
public:
    virtual CMovieDefinitionSub* GetMovieDefinition() { return nullptr; }
    virtual int32_t GetCurrentFrame() { return 0; }
    virtual bool HasLooped() { return false; }
    virtual void Restart() {}
    virtual void Advance(float seconds) { (void)seconds; }
    virtual void GotoFrame(int32_t frame, bool stateOnly) { (void)frame, (void)stateOnly; }
    virtual bool GotoLabel(const CPooledString& name) {
        (void)name;
        return false;
    }
    virtual void Display() {}
    virtual void SetPlayState(int32_t state) { (void)state; }
    virtual int32_t GetPlayState() { return kStopped; }
    virtual void SetBackgroundColour(const CRGBA& colour) { (void)colour; }
    virtual void SetBackgroundAlpha(float alpha) { (void)alpha; }
    virtual float GetBackgroundAlpha() { return 1.0f; }
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) { (void)x, (void)y, (void)width, (void)height; }
    virtual void NotifyMouseState(int32_t x, int32_t y, int32_t buttons) { (void)x, (void)y, (void)buttons; }
    virtual void SetVariable(const char* path, const char* text) { (void)path, (void)text; }
    virtual CPooledString GetVariable(const char* path) {
        (void)path;
        return CPooledString();
    }
    virtual void SetLanguage(int32_t index) { (void)index; }
    // Calls into a movie by name with arguments; no caller settles their meaning yet.
    virtual int32_t Call(const char* name, const CASValue* argument) { return CallRange(name, argument, argument + 1); }
    virtual int32_t CallRange(const char* name, const CASValue* first, const CASValue* end) {
        (void)name, (void)first, (void)end;
        return 0;
    }
    virtual void SetVisible(bool visible) { (void)visible; }
    virtual bool IsVisible() { return true; }
    virtual int32_t GetUserValue() { return 0; }
    virtual void SetUserValue(int32_t value) { (void)value; }
    virtual void ClearPresence() {}
    virtual void FrameChanged() {}
    // The display object behind the interface, found without a cast; null for a movie root.
    virtual CMovie* AsClip() { return nullptr; }
};

}  // namespace vantalib
