#include "vantalib/movie/movie_root.h"

#include "vantalib/characters/renderer.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/global_object.h"
#include "vantalib/script/interpreter.h"

#include <algorithm>

namespace vantalib {

CMovieRoot::CMovieRoot(CMovieDefinitionImpl* definition) : m_definition(definition) {}

CMovieRoot::~CMovieRoot() {
    m_drag.character.Reset();
    if (m_rootSprite) m_rootSprite->Unload();
    m_rootSprite.Reset();
    m_scriptGlobal.Reset();
    ReleaseGlobalObject();
}

CASObject* CMovieRoot::GetScriptGlobal() {
    if (!m_scriptGlobal) m_scriptGlobal.Reset(new CASObject);
    return m_scriptGlobal.Get();
}

void CMovieRoot::SetRootSprite(CSpriteInstance* sprite) { m_rootSprite = sprite; }

CMovieDefinitionSub* CMovieRoot::GetMovieDefinition() {
    return m_rootSprite ? m_rootSprite->GetMovieDefinition() : nullptr;
}

int32_t CMovieRoot::GetCurrentFrame() { return m_rootSprite ? m_rootSprite->GetCurrentFrame() : 0; }
bool CMovieRoot::HasLooped() { return m_rootSprite && m_rootSprite->HasLooped(); }

void CMovieRoot::Restart() {
    m_elapsed = 0.0f;
    if (m_rootSprite) m_rootSprite->Restart();
    if (m_scriptGlobal) {
        m_scriptGlobal->GetMembers().Clear();
        m_scriptGlobal->SetPrototype(nullptr);
    }
}

void CMovieRoot::Advance(float seconds) {
    m_elapsed += seconds;
    m_accumulator += seconds;
    const float rate = m_definition ? m_definition->GetFrameRate() : 0.0f;
    if (!(rate > 0.0f) || !m_rootSprite) return;
    const float period = 1.0f / rate;
    CRef<CSpriteInstance> sprite = m_rootSprite;
    while (period <= m_accumulator) {
        CActionBudgetHold budget;
        sprite->Advance(period);
        m_accumulator -= period;
    }
}

void CMovieRoot::GotoFrame(int32_t frame, bool stateOnly) {
    (void)stateOnly;
    if (m_rootSprite) m_rootSprite->GotoFrame(frame, false);
}

bool CMovieRoot::GotoLabel(const CPooledString& name) {
    const int32_t frame = m_definition ? m_definition->FindFrameLabel(name) : -1;
    if (frame < 0 || !m_rootSprite) return false;
    m_rootSprite->GotoFrame(frame, false);
    return true;
}

void CMovieRoot::Display() {
    if (!m_rootSprite || !m_rootSprite->IsVisible()) return;
    CRenderer* renderer = GetCurrentRenderer();
    if (renderer)
        renderer->BeginDisplay(&m_background, m_viewportX, m_viewportY, m_viewportWidth, m_viewportHeight,
                               m_definition ? &m_definition->GetFrameRect() : nullptr);
    m_rootSprite->Display();
    if (renderer) renderer->EndDisplay();
}

void CMovieRoot::SetPlayState(int32_t state) {
    if (m_rootSprite) m_rootSprite->SetPlayState(state);
}

int32_t CMovieRoot::GetPlayState() { return m_rootSprite ? m_rootSprite->GetPlayState() : kStopped; }

void CMovieRoot::SetBackgroundAlpha(float alpha) {
    const float scaled = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    m_background.a = uint8_t(scaled == scaled ? scaled : 0.0f);
}

void CMovieRoot::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_viewportX = x;
    m_viewportY = y;
    m_viewportWidth = width;
    m_viewportHeight = height;
    if (!m_definition) return;
    const CRect& stage = m_definition->GetFrameRect();
    const float sx = float(width) / (stage.Width() / 20.0f), sy = float(height) / (stage.Height() / 20.0f);
    m_viewScale = std::min(sy, sx);
}

void CMovieRoot::GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    x = m_viewportX;
    y = m_viewportY;
    width = m_viewportWidth;
    height = m_viewportHeight;
}

void CMovieRoot::NotifyMouseState(int32_t x, int32_t y, int32_t buttons) {
    m_mouseX = x;
    m_mouseY = y;
    m_mouseButtons = buttons;
}

void CMovieRoot::GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) const {
    x = m_mouseX;
    y = m_mouseY;
    buttons = m_mouseButtons;
}

void CMovieRoot::SetVariable(const char* path, const char* text) {
    if (m_rootSprite) m_rootSprite->SetVariable(path, text);
}

CPooledString CMovieRoot::GetVariable(const char* path) {
    return m_rootSprite ? m_rootSprite->GetVariable(path) : CPooledString();
}

int32_t CMovieRoot::CallRange(const char* name, const CASValue* first, const CASValue* end) {
    return m_rootSprite ? m_rootSprite->CallRange(name, first, end) : 0;
}

void CMovieRoot::SetVisible(bool visible) {
    if (m_rootSprite) m_rootSprite->SetVisible(visible);
}

bool CMovieRoot::IsVisible() { return m_rootSprite && m_rootSprite->IsVisible(); }

}  // namespace vantalib
