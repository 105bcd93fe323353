#include "vantalib/movie/character.h"

#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/records.h"
#include "vantalib/movie/sprite_instance.h"

#include <cmath>
#include <string>
#include <vector>

namespace vantalib {

CCHARACTER::~CCHARACTER() {
    MarkDead(static_cast<CMovieInterface*>(this));
    m_parent = nullptr;
    m_eventHandlers.Clear();
    m_name.Release();
}

CSpriteInstance* CCHARACTER::GetRootSprite() { return m_parent ? m_parent->GetRootSprite() : nullptr; }

void CCHARACTER::GetDragState(CDragState& out) {
    if (m_parent) m_parent->GetDragState(out);
    else out = CDragState{};
}

void CCHARACTER::GetWorldMatrix(CMatrix& out) {
    CMatrix parent;
    if (m_parent) m_parent->GetWorldMatrix(parent);
    out = parent * m_matrix;
}

void CCHARACTER::GetWorldCxform(CCxform& out) {
    CCxform parent;
    if (m_parent) m_parent->GetWorldCxform(parent);
    out = parent * m_cxform;
}

CPooledString CCHARACTER::GetTargetPath() {
    std::vector<CCHARACTER*> levels;
    for (CCHARACTER* c = this; c; c = c->m_parent) levels.push_back(c);
    // A path longer than the longest text is cut where it stops fitting.
    CPooledString path;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (it != levels.rbegin()) path.AppendText(".");
        if ((*it)->m_name.Length() > 0) {
            path.Append((*it)->m_name);
        } else {
            const std::string unnamed = "instance" + std::to_string((*it)->m_instanceNumber);
            path.AppendText(unnamed.c_str());
        }
    }
    return path;
}

// --- Generic character -----------------------------------------------------------------------

void CGENERICCHARACTER::Display() {
    if (m_definition) m_definition->Display(this);
}

bool CGENERICCHARACTER::GetBounds(CRect& rect) {
    CRect local;
    if (m_definition) m_definition->GetBounds(local);
    rect = CRect::TransformBounds(local, GetMatrix());
    return true;
}

float CGENERICCHARACTER::GetDisplayWidth() {
    if (!m_definition) return 0.0f;
    const CMatrix& m = GetMatrix();
    return std::fabs(m.a * m_definition->GetWidth()) + std::fabs(m.b * m_definition->GetHeight());
}

float CGENERICCHARACTER::GetDisplayHeight() {
    if (!m_definition) return 0.0f;
    const CMatrix& m = GetMatrix();
    return std::fabs(m.c * m_definition->GetWidth()) + std::fabs(m.d * m_definition->GetHeight());
}

bool CGENERICCHARACTER::HitTest(float x, float y) {
    if (!m_definition) return false;
    CMatrix world;
    GetWorldMatrix(world);
    float lx, ly;
    world.TransformInverse(x, y, lx, ly);
    return m_definition->HitTest(lx, ly);
}

void CGENERICCHARACTER::SetTextureOverride(uint32_t texture) {
    if (m_definition) m_definition->SetTextureOverride(texture);
}

// --- Handlers and dragging -------------------------------------------------------------------

void AddEventHandler(CCHARACTER* character, const CASValue& handler, uint8_t eventId) {
    if (!character) return;
    CASValue value;
    if (CASASFunction* function = handler.GetScriptFunction()) {
        auto* bound = new CASASFunction(*function);
        bound->SetEnvironment(character->GetEnvironment());
        value.SetScriptFunction(bound);
    } else {
        value = handler;
    }
    character->GetEventHandlers().Put(CEventKey{eventId, 0}, value);
}

void DoDrag(CCHARACTER* character) {
    if (!character) return;
    CDragState drag;
    character->GetDragState(drag);
    if (drag.character.Get() != character) return;
    CSpriteInstance* rootSprite = character->GetRootSprite();
    int32_t mx = 0, my = 0, buttons = 0;
    if (rootSprite) rootSprite->GetMouseState(mx, my, buttons);
    float x = float(mx) * 20.0f, y = float(my) * 20.0f;
    if (drag.bounded) {
        x = x < drag.left ? drag.left : x > drag.right ? drag.right : x;
        y = y < drag.top ? drag.top : y > drag.bottom ? drag.bottom : y;
    }
    if (!drag.lockCentre) return;
    CMatrix parent;
    if (CCHARACTER* p = character->GetParent()) p->GetWorldMatrix(parent);
    float lx, ly;
    parent.TransformInverse(x, y, lx, ly);
    CMatrix m = character->GetMatrix();
    m.tx = lx;
    m.ty = ly;
    character->SetMatrix(m);
}

}  // namespace vantalib
