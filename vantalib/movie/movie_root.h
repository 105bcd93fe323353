#pragma once
// The object the host holds for one running movie: it owns the root sprite "_level0", keeps the
// frame clock, viewport, background colour, mouse, drag state and language, and forwards the
// timeline operations to the root sprite.
#include "vantalib/movie/character.h"
#include "vantalib/movie/geometry.h"
#include "vantalib/movie/movie_interface.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionImpl;
class CSpriteInstance;

class CMovieRoot : public CMovieInterface {
public:
    explicit CMovieRoot(CMovieDefinitionImpl* definition);
    ~CMovieRoot() override;

    CMovieDefinitionSub* GetMovieDefinition() override;
    int32_t GetCurrentFrame() override;
    bool HasLooped() override;
    void Restart() override;
    // Advances the root sprite one frame for each whole frame period of accumulated time.
    void Advance(float seconds) override;
    // Always runs the target frame in full.
    void GotoFrame(int32_t frame, bool stateOnly) override;
    bool GotoLabel(const CPooledString& name) override;
    void Display() override;
    void SetPlayState(int32_t state) override;
    int32_t GetPlayState() override;
    void SetBackgroundColour(const CRGBA& colour) override { m_background = colour; }
    void SetBackgroundAlpha(float alpha) override;
    float GetBackgroundAlpha() override { return float(m_background.a) / 255.0f; }
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void NotifyMouseState(int32_t x, int32_t y, int32_t buttons) override;
    void SetVariable(const char* path, const char* text) override;
    CPooledString GetVariable(const char* path) override;
    void SetLanguage(int32_t index) override { m_language = index; }
    int32_t CallRange(const char* name, const CASValue* first, const CASValue* end) override;
    void SetVisible(bool visible) override;
    bool IsVisible() override;
    int32_t GetUserValue() override { return m_userValue; }
    void SetUserValue(int32_t value) override { m_userValue = value; }

    void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) const;
    float GetViewScale() const { return m_viewScale; }

    // Movie-wide state the sprites forward here.
    const CRGBA& GetBackgroundColour() const { return m_background; }
    int32_t GetMouseCapture() const { return m_mouseCapture; }
    void SetMouseCapture(int32_t id) { m_mouseCapture = id; }
    void GetDragState(CDragState& out) const { out = m_drag; }
    void SetDragState(const CDragState& state) { m_drag = state; }
    void StopDrag() { m_drag.character.Reset(); }
    float GetElapsedTime() const { return m_elapsed; }
    int32_t GetLanguage() const { return m_language; }
    void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;

    CSpriteInstance* GetRootSprite() const { return m_rootSprite.Get(); }
    void SetRootSprite(CSpriteInstance* sprite);
    CMovieDefinitionImpl* GetDefinition() const { return m_definition; }
    // The movie's own "_global" object, made on first use.
    CASObject* GetScriptGlobal();

private:
    CMovieDefinitionImpl* m_definition;  // not counted: the host releases roots before definitions
    CRef<CSpriteInstance> m_rootSprite;
    CRef<CASObject> m_scriptGlobal;
    int32_t m_viewportX = 0, m_viewportY = 0, m_viewportWidth = 1, m_viewportHeight = 1;
    float m_viewScale = 1.0f;
    CRGBA m_background{0, 0, 0, 255};
    float m_elapsed = 0.0f;
    int32_t m_mouseX = 0, m_mouseY = 0, m_mouseButtons = 0;
    int32_t m_mouseCapture = -1;
    int32_t m_userValue = 0;
    CDragState m_drag;
    float m_accumulator = 0.0f;
    int32_t m_language = 0;
};

}  // namespace vantalib
