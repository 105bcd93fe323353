#include "vantalib/characters/button.h"

#include "app/core/console.h"
#include "vantalib/movie/action_tags.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/script/as_rules.h"

namespace vantalib {

namespace {

// Buttons making their children right now, on the one thread the player runs on.
int32_t g_buttonNesting = 0;

struct Transition {
    uint16_t condition;  // 0: none
    int32_t visual;      // -1: unchanged
    int32_t capture;     // -2: unchanged, else the new capture (-1 none, 0 this button)
};

// By d = current + 4 × previous mouse state.
Transition TransitionOf(int32_t d, bool menu) {
    using B = CButtonCharacterInstance;
    switch (d) {
    case 1: return {kButtonIdleToOverUp, B::kVisualOver, -2};
    case 4: return {kButtonOverUpToIdle, B::kVisualUp, -2};
    case 7: return {kButtonOverUpToOverDown, B::kVisualDown, menu ? -2 : 0};
    case 13: return {kButtonOverDownToOverUp, B::kVisualOver, menu ? -2 : -1};
    case 3: return menu ? Transition{kButtonIdleToOverDown, B::kVisualDown, -2} : Transition{0, -1, -2};
    case 12: return menu ? Transition{kButtonOverDownToIdle, B::kVisualUp, -2} : Transition{0, -1, -2};
    case 11: return menu ? Transition{0, -1, -2} : Transition{kButtonOutDownToOverDown, B::kVisualDown, -2};
    case 14: return menu ? Transition{0, -1, -2} : Transition{kButtonOverDownToOutDown, B::kVisualUp, -2};
    case 8: return menu ? Transition{0, -1, -2} : Transition{kButtonOutDownToIdle, B::kVisualUp, -1};
    default: return {0, -1, -2};
    }
}

}  // namespace

// --- Definition ------------------------------------------------------------------------------

CDefineButton::~CDefineButton() {
    for (CButtonAction* action : actions) delete action;
}

ReadResult CDefineButton::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    stream.ReadU8(flags);
    // A record is at least its flags, id, depth and matrix.
    uint32_t recordCount = 0;
    if (!ReadCount(stream, recordCount, 1 + 4 + 4 + 24, "a button's record count is larger than its data"))
        return kReadDamaged;
    records.Resize(int32_t(recordCount));
    for (CButtonRecord& r : records) {
        stream.ReadU8(r.stateFlags);
        stream.ReadS32(r.characterId);
        stream.ReadS32(r.depth);
        ReadMatrix(stream, r.matrix);
        if (r.stateFlags & CButtonRecord::kHasCxform) ReadCxform(stream, r.cxform);
    }
    // An action is at least its conditions and its byte count.
    uint32_t actionCount = 0;
    if (!ReadCount(stream, actionCount, 2 + 4, "a button's action count is larger than its data")) return kReadDamaged;
    for (uint32_t i = 0; i < actionCount; ++i) {
        auto* action = new CButtonAction;
        actions.Append(action);
        stream.ReadU16(action->conditions);
        if (ReadActionCode(stream, action->buffer) != kReadOk) return kReadDamaged;
    }
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CDefineButton::Write(CRAMStream& stream) const {
    CCHARACTERDEF::Write(stream);
    stream.WriteU8(flags);
    stream.WriteU32(uint32_t(records.Count()));
    for (const CButtonRecord& r : records) {
        stream.WriteU8(r.stateFlags);
        stream.WriteS32(r.characterId);
        stream.WriteS32(r.depth);
        WriteMatrix(stream, r.matrix);
        if (r.stateFlags & CButtonRecord::kHasCxform) WriteCxform(stream, r.cxform);
    }
    stream.WriteU32(uint32_t(actions.Count()));
    for (const CButtonAction* action : actions) {
        stream.WriteU16(action->conditions);
        WriteActionCode(stream, action->buffer);
    }
}

void CDefineButton::ResolveRecords() {
    if (m_resolved) return;
    m_resolved = true;
    for (CButtonRecord& r : records) r.definition = m_owner ? m_owner->GetCharacter(r.characterId) : nullptr;
}

CCHARACTER* CDefineButton::CreateInstance(CCHARACTER* parent, int32_t id) {
    ResolveRecords();
    return new CButtonCharacterInstance(this, parent, id);
}

// --- Button character ------------------------------------------------------------------------

CButtonCharacterInstance::CButtonCharacterInstance(CDefineButton* definition, CCHARACTER* parent, int32_t id)
    : CCHARACTER(parent, id), m_definition(definition) {
    CArray<CButtonRecord>& records = definition->records;
    m_children.Resize(records.Count());
    if (g_buttonNesting >= kMaxButtonNesting) {
        ConsolePrint("vantalib: button %d holds buttons more than %d deep (itself, perhaps); its characters are not made\n",
                     definition->GetId(), kMaxButtonNesting);
        return;
    }
    ++g_buttonNesting;
    // Children see their parent while it is made: references they take and drop must not end it.
    SetCounted(false);
    for (int32_t i = 0; i < records.Count(); ++i) {
        const CButtonRecord& r = records[i];
        if (!r.definition) continue;
        CRef<CCHARACTER> child(r.definition->CreateInstance(this, id));
        if (!child) continue;
        child->SetMatrix(r.matrix);
        child->SetCxform(r.cxform);
        child->Restart();
        m_children[i] = child;
    }
    SetCounted(true);
    --g_buttonNesting;
}

bool CButtonCharacterInstance::Shows(const CButtonRecord& record) const {
    static const uint8_t kStateBit[3] = {CButtonRecord::kUp, CButtonRecord::kDown, CButtonRecord::kOver};
    return (record.stateFlags & kStateBit[m_visual]) != 0;
}

void CButtonCharacterInstance::Restart() {
    m_previousMouse = m_currentMouse = 0;
    m_visual = kVisualUp;
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        CRef<CCHARACTER> child = m_children[i];
        if (child) child->Restart();
    }
}

void CButtonCharacterInstance::Display() {
    const CArray<CButtonRecord>& records = m_definition->records;
    for (int32_t i = 0; i < m_children.Count() && i < records.Count(); ++i)
        if (m_children[i] && Shows(records[i])) m_children[i]->Display();
}

void CButtonCharacterInstance::Advance(float seconds) {
    CRef<CButtonCharacterInstance> hold(this);
    DoDrag(this);
    const int32_t capture = GetMouseCapture();
    if (capture == -1 || capture == GetId()) TrackMouse();
    const CArray<CButtonRecord>& records = m_definition->records;
    for (int32_t i = 0; i < m_children.Count() && i < records.Count(); ++i) {
        CRef<CCHARACTER> child = m_children[i];
        if (child && Shows(records[i])) child->Advance(seconds);
    }
}

void CButtonCharacterInstance::TrackMouse() {
    int32_t mx = 0, my = 0, buttons = 0;
    GetMouseState(mx, my, buttons);
    CMatrix world;
    GetWorldMatrix(world);
    float x = 0.0f, y = 0.0f;
    world.TransformInverse(float(mx) * 20.0f, float(my) * 20.0f, x, y);
    m_previousMouse = m_currentMouse;
    m_currentMouse = 0;
    for (const CButtonRecord& r : m_definition->records) {
        if (r.characterId < 0 || !(r.stateFlags & CButtonRecord::kHitTest) || !r.definition) continue;
        float lx = 0.0f, ly = 0.0f;
        r.matrix.TransformInverse(x, y, lx, ly);
        if (r.definition->HitTest(lx, ly)) {
            m_currentMouse |= kMouseOver;
            break;
        }
    }
    if (buttons != 0) m_currentMouse |= kMouseDown;
    if (m_currentMouse == m_previousMouse) return;
    const Transition t = TransitionOf(m_currentMouse + 4 * m_previousMouse, m_definition->flags & CDefineButton::kTrackAsMenu);
    if (t.visual >= 0) m_visual = t.visual;
    if (t.capture != -2) SetMouseCapture(t.capture == 0 ? GetId() : -1);
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        CRef<CCHARACTER> child = m_children[i];
        if (child) child->Restart();
    }
    if (t.condition == 0) return;
    CCHARACTER* parent = GetParent();
    if (!parent) return;
    for (CButtonAction* action : m_definition->actions)
        if (action->conditions & t.condition) parent->QueueActions(&action->buffer);
}

CMovieRoot* CButtonCharacterInstance::GetRoot() { return GetParent() ? GetParent()->GetRoot() : nullptr; }

void CButtonCharacterInstance::GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) {
    if (CCHARACTER* parent = GetParent()) parent->GetMouseState(x, y, buttons);
}

int32_t CButtonCharacterInstance::GetMouseCapture() { return GetParent() ? GetParent()->GetMouseCapture() : -1; }

void CButtonCharacterInstance::SetMouseCapture(int32_t id) {
    if (CCHARACTER* parent = GetParent()) parent->SetMouseCapture(id);
}

bool CButtonCharacterInstance::GetMember(const CPooledString& name, CASValue& value, bool) {
    if (name.Equals("_alpha")) {
        value.SetNumber(GetCxform().am * 100.0f);
        return true;
    }
    if (name.Equals("_visible")) {
        value.SetBool(IsVisible());
        return true;
    }
    return false;
}

void CButtonCharacterInstance::SetMember(const CPooledString& name, const CASValue& valueIn) {
    const CASValue value(Dereference(valueIn));
    if (name.Equals("_alpha")) {
        CCxform cx = GetCxform();
        cx.am = value.ToNumber() / 100.0f;
        SetCxform(cx);
    } else if (name.Equals("_visible")) {
        SetVisible(ToBoolean(value));
    }
}

}  // namespace vantalib
