#include "vantalib/movie/sprite_instance.h"

#include "vantalib/characters/renderer.h"
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/script/action_buffer.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/interpreter.h"
#include "vantalib/script/script_hooks.h"

namespace vantalib {

namespace {

struct CQueuedAction {
    CSpriteInstance* sprite;  // cleared when the sprite dies; the entry is then skipped
    int32_t frame;
    CActionBuffer* buffer;
};

CArray<CQueuedAction>& ActionQueue() {
    static CArray<CQueuedAction> queue;
    return queue;
}

// Nested runs of the queue share one cursor, so every entry runs once and at once; the
// outermost run empties the queue.
int32_t g_queueCursor = 0;
int32_t g_queueRuns = 0;
int32_t g_instanceCounter = 1;

// A pass over the children runs each present child once; children that actions add while a pass
// runs get further passes, up to this many.
constexpr int kMaxAdvancePasses = 64;

void CallHandler(const CASValue& handler, CSpriteInstance* self) {
    if (!ScriptHooks.callFunction) return;
    CRef<CSpriteInstance> hold(self);
    ScriptHooks.callFunction(handler, nullptr, *self->GetEnvironment(), self);
}

bool SameName(const CPooledString& a, const CPooledString& b) { return a.Equals(b); }

}  // namespace

int32_t NextInstanceNumber() { return g_instanceCounter++; }

int32_t PendingActionCount() { return ActionQueue().Count() - g_queueCursor; }

void ProcessActionQueue() {
    CArray<CQueuedAction>& queue = ActionQueue();
    // Frame actions that go to frames queue more frame actions: one budget for the whole queue.
    CActionBudgetHold budget;
    ++g_queueRuns;
    while (g_queueCursor < queue.Count()) {
        const CQueuedAction entry = queue[g_queueCursor++];
        if (!entry.sprite || !entry.buffer) continue;
        CRef<CSpriteInstance> sprite(entry.sprite);
        if (!sprite->IsLoaded()) sprite->OnEvent(CEventKey{kEventLoad, 0});
        sprite->RunActionBuffer(*entry.buffer, *sprite->GetEnvironment());
        sprite->SyncNextFrame();
    }
    if (--g_queueRuns == 0) {
        queue.Free();
        g_queueCursor = 0;
    }
}

// --- Display list ----------------------------------------------------------------------------

int32_t CDisplayList::LowerBound(int32_t depth) const {
    int32_t lo = 0, hi = m_entries.Count();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_entries[mid].character->GetDepth() < depth) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

int32_t CDisplayList::FindIndex(int32_t depth) const {
    const int32_t i = LowerBound(depth);
    return (i < m_entries.Count() && m_entries[i].character->GetDepth() == depth) ? i : -1;
}

CCHARACTER* CDisplayList::FindAtDepth(int32_t depth) const {
    for (const Entry& e : m_entries)
        if (e.character->GetDepth() == depth) return e.character.Get();
    return nullptr;
}

CCHARACTER* CDisplayList::FindByName(const CPooledString& name) const {
    if (m_entries.Empty() || name.Length() == 0) return nullptr;
    for (const Entry& e : m_entries)
        if (SameName(e.character->GetName(), name)) return e.character.Get();
    return nullptr;
}

bool CDisplayList::InsertAt(int32_t index, CCHARACTER* character, uint16_t flags) {
    Entry entry;
    entry.flags = flags;
    entry.character = character;
    return m_entries.InsertAt(index, entry);
}

namespace {

void SetPlacement(CCHARACTER* c, int32_t depth, const CCxform& cxform, const CMatrix& matrix, int32_t ratio,
                  int32_t clipDepth) {
    c->SetDepth(depth);
    c->SetCxform(cxform);
    c->SetMatrix(matrix);
    c->SetRatio(ratio);
    c->SetClipDepth(clipDepth);
}

}  // namespace

void CDisplayList::Place(CCHARACTER* character, int32_t depth, const CCxform& cxform, const CMatrix& matrix,
                         int32_t ratio, int32_t clipDepth) {
    CRef<CCHARACTER> hold(character);
    const int32_t at = LowerBound(depth);
    if (at < m_entries.Count() && m_entries[at].character->GetDepth() == depth) {
        CRef<CCHARACTER> old = m_entries[at].character;
        if (old->GetId() == character->GetId() && SameName(old->GetName(), character->GetName())) {
            m_entries[at].flags |= kPresent;
            SetPlacement(old.Get(), depth, cxform, matrix, ratio, clipDepth);
            old->ExecuteFrameTags(0, false);
            return;
        }
        m_entries.EraseAt(at);
    }
    // The character takes its depth before it goes in, so the list stays sorted by depth.
    SetPlacement(character, depth, cxform, matrix, ratio, clipDepth);
    if (!InsertAt(LowerBound(depth), character, kPresent)) return;
    character->ExecuteFrameTags(0, false);
}

void CDisplayList::ClearList() {
    CArray<Entry> entries = std::move(m_entries);
    for (Entry& e : entries) e.character->OnEvent(CEventKey{kEventUnload, 0});
    entries.Free();
}

void CDisplayList::UnloadAll() {
    CArray<Entry> entries = std::move(m_entries);
    for (Entry& e : entries) e.character->Unload();
    entries.Free();
}

// --- Sprite instance -------------------------------------------------------------------------

CSpriteInstance::CSpriteInstance(CMovieDefinitionSub* definition, CMovieRoot* root, CCHARACTER* parent, int32_t id)
    : CCHARACTER(parent, id), m_definition(definition), m_root(root) {
    m_environment.SetTarget(this);
    m_environment.SetOwner(this);
}

CSpriteInstance::~CSpriteInstance() {
    // Children are released without events: handlers must not reach a sprite being destroyed.
    m_displayList.UnloadAll();
    for (CQueuedAction& entry : ActionQueue())
        if (entry.sprite == this) entry.sprite = nullptr;
}

int32_t CSpriteInstance::FrameCount() { return m_definition ? m_definition->GetFrameCount() : 0; }

void CSpriteInstance::RunPendingInitActions() {
    if (!GetParent()) return;
    auto* sprite = dynamic_cast<CSpriteDefinition*>(m_definition);
    CActionBuffer* code = sprite ? sprite->TakePendingInitAction() : nullptr;
    if (code) RunActionBuffer(*code, m_environment);
}

void CSpriteInstance::RunActionBuffer(CActionBuffer& buffer, CASEnvironment& environment) {
    CRef<CSpriteInstance> hold(this);
    const int32_t depth = environment.GetStack().Count();
    if (ScriptHooks.runActionBuffer) ScriptHooks.runActionBuffer(buffer, environment);
    const int32_t left = environment.GetStack().Count() - depth;
    if (left > 0) environment.PopValues(left);
}

void CSpriteInstance::QueueActions(CActionBuffer* buffer) {
    if (buffer) ActionQueue().Append(CQueuedAction{this, m_currentFrame, buffer});
}

void CSpriteInstance::ExecuteFrameTags(int32_t frame, bool stateOnly) {
    const int32_t count = FrameCount();
    if (frame < 0 || frame >= count || !m_definition) {
        PlayerDebugPrint("FLASH ERROR: (%s) nFrame is %i, max is %i -> %s\n", "vantalib::CSpriteInstance::ExecuteFrameTags",
                         frame, count, ToPrintable(GetTargetPath()).c_str());
        return;
    }
    const CFrameTagList& tags = m_definition->GetFrameTags(frame);
    for (int32_t i = 0; i < tags.Count(); ++i) {
        if (stateOnly) tags[i]->ExecuteState(this);
        else tags[i]->Execute(this);
    }
}

void CSpriteInstance::Advance(float seconds) {
    CRef<CSpriteInstance> hold(this);
    const int32_t count = FrameCount();
    const bool singleFrame = count == 1;
    if (!m_loaded) {
        if (!GetParent()) {
            ExecuteFrameTags(0, false);
            ProcessActionQueue();
            if (!m_loaded) OnEvent(CEventKey{kEventLoad, 0});
        } else {
            if (!m_loaded) OnEvent(CEventKey{kEventLoad, 0});
            ProcessActionQueue();
        }
        SyncNextFrame();
        return;
    }
    bool looped = false;
    if (m_nextFrame >= count) {
        m_nextFrame = 0;
        m_hasLooped = true;
        looped = !singleFrame;
    }
    m_currentFrame = m_nextFrame;
    AdvanceChildren(seconds);
    if (looped) ClearPresence();
    DoDrag(this);
    if (m_playState == kStopped) {
        OnEvent(CEventKey{kEventEnterFrame, 0});
    } else {
        m_currentFrame = m_nextFrame;
        m_nextFrame = m_currentFrame + 1;
        if (!singleFrame) ExecuteFrameTags(m_currentFrame, false);
        OnEvent(CEventKey{kEventEnterFrame, 0});
    }
    UpdateMouseEvents();
    ProcessActionQueue();
}

void CSpriteInstance::AdvanceChildren(float seconds) {
    for (int pass = 0; pass < kMaxAdvancePasses; ++pass) {
        for (int32_t i = m_displayList.Count() - 1; i >= 0; --i) {
            if (i >= m_displayList.Count()) {
                i = m_displayList.Count();
                continue;
            }
            CDisplayList::Entry& e = m_displayList[i];
            if ((e.flags & CDisplayList::kPresent) && !(e.flags & CDisplayList::kAdvanced)) {
                e.flags |= CDisplayList::kAdvanced;
                CRef<CCHARACTER> child = e.character;
                child->Advance(seconds);
            }
        }
        bool pending = false;
        for (int32_t i = 0; i < m_displayList.Count() && !pending; ++i) {
            const uint16_t f = m_displayList[i].flags;
            pending = (f & CDisplayList::kPresent) && !(f & CDisplayList::kAdvanced);
        }
        if (!pending) break;
    }
    for (int32_t i = 0; i < m_displayList.Count(); ++i) m_displayList[i].flags &= ~CDisplayList::kAdvanced;
}

void CSpriteInstance::UpdateMouseEvents() {
    CCHARACTER* parent = GetParent();
    const int32_t capture = parent ? parent->GetMouseCapture() : GetMouseCapture();
    if (capture != -1 && capture != GetId()) return;
    int32_t x = 0, y = 0, buttons = 0;
    GetMouseState(x, y, buttons);
    if (x != m_lastMouseX || y != m_lastMouseY) OnEvent(CEventKey{kEventMouseMove, 0});
    m_lastMouseX = x;
    m_lastMouseY = y;
    const int32_t current = (buttons != 0 ? 2 : 0) | ((IsVisible() && HitTest(float(x) * 20.0f, float(y) * 20.0f)) ? 1 : 0);
    m_previousMouseFlags = m_mouseFlags;
    m_mouseFlags = current;
    if (current == m_previousMouseFlags) return;
    switch (m_previousMouseFlags * 4 + current) {
    case 13:
        OnEvent(CEventKey{kEventMouseUp, 0});
        OnEvent(CEventKey{kEventRelease, 0});
        break;
    case 7:
        OnEvent(CEventKey{kEventMouseDown, 0});
        OnEvent(CEventKey{kEventPress, 0});
        break;
    case 1: OnEvent(CEventKey{kEventRollOver, 0}); break;
    case 4: OnEvent(CEventKey{kEventRollOut, 0}); break;
    default: break;
    }
}

bool CSpriteInstance::OnEvent(CEventKey event) {
    if (event.id == kEventLoad && event.detail == 0) m_loaded = true;
    CASValue handler;
    if (GetEventHandlers().Get(event, handler)) {
        CallHandler(handler, this);
        return true;
    }
    const CPooledString& name = GetEventName(event.id);
    if (name.Length() == 0) return false;
    CASValue member;
    if (!GetMember(name, member, false)) return false;
    CallHandler(member, this);
    return true;
}

void CSpriteInstance::GotoFrame(int32_t target, bool stateOnly) {
    if (!m_definition) return;
    CRef<CSpriteInstance> hold(this);
    const int32_t count = FrameCount();
    if (target > count - 1) target = count - 1;
    if (target < 0) target = 0;
    if (target == m_currentFrame) {
        m_currentFrame = m_nextFrame = target;
        m_playState = kStopped;
        return;
    }
    if (target < m_currentFrame) {
        for (int32_t f = m_currentFrame; f > target; --f) {
            const CFrameTagList& tags = m_definition->GetFrameTags(f);
            for (int32_t i = tags.Count() - 1; i >= 0; --i) tags[i]->Undo(this, f);
            FrameChanged();
        }
    } else {
        for (int32_t f = m_currentFrame + 1; f < target; ++f) ExecuteFrameTags(f, true);
    }
    ExecuteFrameTags(target, stateOnly);
    FrameChanged();
    m_currentFrame = m_nextFrame = target;
    m_playState = kStopped;
}

bool CSpriteInstance::GotoLabel(const CPooledString& name) {
    const int32_t frame = m_definition ? m_definition->FindFrameLabel(name) : -1;
    if (frame < 0) return false;
    GotoFrame(frame, false);
    return true;
}

void CSpriteInstance::Restart() {
    CRef<CSpriteInstance> hold(this);
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        CRef<CCHARACTER> child = m_displayList[i].character;
        child->Restart();
    }
    m_displayList.ClearList();
    m_currentFrame = m_nextFrame = 0;
    m_hasLooped = false;
    ExecuteFrameTags(0, false);
    FrameChanged();
}

void CSpriteInstance::SetPlayState(int32_t state) {
    m_playState = state;
    m_nextFrame = m_currentFrame;
}

void CSpriteInstance::CallFrame(const CASValue& frameValue) {
    int32_t frame = -1;
    if (frameValue.GetEffectiveType() == kASString) {
        frame = m_definition ? m_definition->FindFrameLabel(frameValue.ToString()) : -1;
        if (frame < 0) return;
    } else {
        frame = FrameIndexOf(ToInt32(frameValue.ToNumber()));
    }
    if (frame < 0 || frame >= FrameCount()) return;
    CRef<CSpriteInstance> hold(this);
    const CFrameTagList& tags = m_definition->GetFrameTags(frame);
    for (int32_t i = 0; i < tags.Count(); ++i) {
        if (!tags[i]->IsActionTag()) continue;
        tags[i]->Execute(this);
        ProcessActionQueue();
    }
}

void CSpriteInstance::Display() {
    FrameChanged();
    if (!IsVisible()) return;
    CRenderer* renderer = GetCurrentRenderer();
    const uint32_t override = m_textureOverride;
    if (override)
        for (int32_t i = 0; i < m_displayList.Count(); ++i) m_displayList[i].character->SetTextureOverride(override);
    bool maskOpen = false;
    int32_t maskDepth = 0;
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        const CDisplayList::Entry& e = m_displayList[i];
        CCHARACTER* c = e.character.Get();
        if (!(e.flags & CDisplayList::kPresent) || !c->IsVisible()) continue;
        if (maskOpen && c->GetDepth() > maskDepth) {
            if (renderer) renderer->EndMask();
            maskOpen = false;
        }
        if (c->GetClipDepth() > 0) {
            if (renderer) renderer->BeginSubmitMask();
            c->Display();
            if (renderer) renderer->EndSubmitMask();
            maskOpen = true;
            maskDepth = c->GetClipDepth();
        } else {
            c->Display();
        }
    }
    if (maskOpen && renderer) renderer->EndMask();
    if (override)
        for (int32_t i = 0; i < m_displayList.Count(); ++i) m_displayList[i].character->SetTextureOverride(0);
}

// --- Movie-wide state ------------------------------------------------------------------------

void CSpriteInstance::SetBackgroundColour(const CRGBA& colour) {
    if (m_root) m_root->SetBackgroundColour(colour);
}
float CSpriteInstance::GetBackgroundAlpha() { return m_root ? m_root->GetBackgroundAlpha() : 1.0f; }
void CSpriteInstance::GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) {
    if (m_root) m_root->GetMouseState(x, y, buttons);
}
int32_t CSpriteInstance::GetMouseCapture() { return m_root ? m_root->GetMouseCapture() : -1; }
void CSpriteInstance::SetMouseCapture(int32_t id) {
    if (m_root) m_root->SetMouseCapture(id);
}
void CSpriteInstance::GetDragState(CDragState& out) {
    if (m_root) m_root->GetDragState(out);
    else out = CDragState{};
}
void CSpriteInstance::SetDragState(const CDragState& state) {
    if (m_root) m_root->SetDragState(state);
}
void CSpriteInstance::StopDrag() {
    if (m_root) m_root->StopDrag();
}
float CSpriteInstance::GetTimer() { return m_root ? m_root->GetElapsedTime() : 0.0f; }
float CSpriteInstance::GetViewScale() { return m_root ? m_root->GetViewScale() : 1.0f; }

CSpriteInstance* CSpriteInstance::GetRootSprite() {
    if (m_root && m_root->GetRootSprite()) return m_root->GetRootSprite();
    return GetParent() ? GetParent()->GetRootSprite() : this;
}

void CSpriteInstance::SetVariable(const char* path, const char* text) {
    if (!path) return;
    CRef<CSpriteInstance> hold(this);
    AssignVariable(m_environment, CPooledString(path), CASValue(text ? text : ""));
}

CPooledString CSpriteInstance::GetVariable(const char* path) {
    if (!path) return CPooledString();
    CRef<CSpriteInstance> hold(this);
    CASValue value;
    LookupVariable(m_environment, CPooledString(path), value);
    if (value.GetType() == kASUndefined) return CPooledString();
    return value.ToString();
}

void CSpriteInstance::ClearPresence() {
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        uint16_t& f = m_displayList[i].flags;
        f = uint16_t((f & ~CDisplayList::kPresent) | CDisplayList::kReset);
    }
}

void CSpriteInstance::Unload() {
    m_displayList.UnloadAll();
    m_environment.GetVariables().Clear();
}

// --- Placing ---------------------------------------------------------------------------------

CCONTROL* CSpriteInstance::FindPlaceTagForDepth(int32_t frame, int32_t depth) {
    if (!m_definition) return nullptr;
    for (int32_t f = frame - 1; f >= 0; --f) {
        const CFrameTagList& tags = m_definition->GetFrameTags(f);
        for (int32_t i = tags.Count() - 1; i >= 0; --i)
            if (tags[i]->GetPlacedDepth() == depth) return tags[i];
    }
    return nullptr;
}

void CSpriteInstance::RestoreDepthTransforms(int32_t frame, int32_t depth) {
    if (!m_definition) return;
    bool haveMatrix = false, haveCxform = false, haveRatio = false;
    CMatrix matrix;
    CCxform cxform;
    int32_t ratio = 0;
    for (int32_t f = frame - 1; f >= 0; --f) {
        const CFrameTagList& tags = m_definition->GetFrameTags(f);
        for (int32_t i = tags.Count() - 1; i >= 0; --i) {
            const int32_t code = tags[i]->GetCode();
            if ((code == kTagRemoveObject || code == kTagRemoveObject2) &&
                static_cast<CRemoveObject*>(tags[i])->depth == depth)
                return;  // the depth was empty: nothing to restore
            if (code != kTagPlaceObject && code != kTagPlaceObject2) continue;
            const auto* place = static_cast<const CPlaceObject*>(tags[i]);
            if (place->depth != depth) continue;
            const bool anchor = place->kind != CPlaceObject::kMoveKind;
            if (!haveMatrix && (anchor || (place->flags & CPlaceObject::kHasMatrix))) {
                matrix = place->matrix;
                haveMatrix = true;
            }
            if (!haveCxform && (anchor || (place->flags & CPlaceObject::kHasCxform))) {
                cxform = place->cxform;
                haveCxform = true;
            }
            if (!haveRatio) {
                ratio = place->ratio;
                haveRatio = true;
            }
            if (anchor) {
                MoveCharacter(depth, true, cxform, true, matrix, ratio, 0);
                // A move keeps the clip depth; the record that placed the character gave it.
                if (CCHARACTER* c = m_displayList.FindAtDepth(depth)) c->SetClipDepth(place->clipDepth);
                return;
            }
        }
    }
}

CCHARACTER* CSpriteInstance::PlaceCharacter(int32_t id, const CPooledString& name, const CClipActions* clipActions,
                                            int32_t depth, const CCxform& cxform, const CMatrix& matrix, int32_t ratio,
                                            int32_t clipDepth) {
    CCHARACTERDEF* definition = m_definition ? m_definition->GetCharacter(id) : nullptr;
    if (!definition) return nullptr;
    if (CCHARACTER* existing = m_displayList.FindAtDepth(depth)) {
        const CPooledString variable = existing->GetVariableName();
        if (existing->GetId() == id &&
            (SameName(existing->GetName(), name) ||
             (variable.Length() > 0 && SameName(variable, existing->GetName())))) {
            MoveCharacter(depth, true, cxform, true, matrix, ratio, clipDepth);
            return existing;
        }
    }
    CRef<CCHARACTER> character(definition->CreateInstance(this, id));
    if (!character) return nullptr;
    if (name.Length() == 0) character->SetInstanceNumber(NextInstanceNumber());
    else character->SetName(name);
    if (clipActions)
        for (const CClipActionRecord* record : clipActions->records)
            AddEventHandler(character.Get(), record->handler, uint8_t(record->eventId));
    if (auto* sprite = dynamic_cast<CSpriteInstance*>(character.Get())) sprite->RunPendingInitActions();
    m_displayList.Place(character.Get(), depth, cxform, matrix, ratio, clipDepth);
    return m_displayList.FindAtDepth(depth);
}

void CSpriteInstance::MoveCharacter(int32_t depth, bool hasCxform, const CCxform& cxform, bool hasMatrix,
                                    const CMatrix& matrix, int32_t ratio, int32_t clipDepth) {
    (void)clipDepth;  // a move leaves the clip depth
    int32_t index = m_displayList.FindIndex(depth);
    if (index < 0) return;
    CRef<CCHARACTER> character = m_displayList[index].character;
    m_displayList[index].flags |= CDisplayList::kPresent;
    if (m_displayList[index].flags & CDisplayList::kReset) {
        m_displayList[index].flags &= ~CDisplayList::kReset;
        character->GotoFrame(0, true);
        character->SetPlayState(kPlaying);
        character->ResetAllChildren();
    }
    if (!character->IsTransformable()) return;
    if (hasCxform) character->SetCxform(cxform);
    if (hasMatrix) character->SetMatrix(matrix);
    character->SetRatio(ratio);
}

void CSpriteInstance::AddCharacterAtDepth(CCHARACTER* character, const CPooledString& name, int32_t depth,
                                          const CCxform& cxform, const CMatrix& matrix, int32_t ratio,
                                          int32_t clipDepth) {
    if (!character) return;
    CRef<CCHARACTER> hold(character);
    if (name.Length() > 0) character->SetName(name);
    const int32_t index = m_displayList.FindIndex(depth);
    if (index < 0) {
        m_displayList.Place(character, depth, cxform, matrix, ratio, clipDepth);
        return;
    }
    character->SetDepth(depth);
    character->Restart();
    character->SetCxform(cxform);
    character->SetMatrix(matrix);
    character->SetRatio(ratio);
    character->SetClipDepth(clipDepth);
    // Restart may have changed this list only through the character's own children.
    const int32_t at = m_displayList.FindIndex(depth);
    if (at < 0) return;
    m_displayList[at].character = character;
    m_displayList[at].flags |= CDisplayList::kPresent;
}

void CSpriteInstance::ReplaceCharacter(int32_t id, const CPooledString& name, int32_t depth, bool hasCxform,
                                       const CCxform& cxform, bool hasMatrix, const CMatrix& matrix, int32_t ratio,
                                       int32_t clipDepth) {
    (void)hasCxform, (void)hasMatrix;
    CCHARACTERDEF* definition = m_definition ? m_definition->GetCharacter(id) : nullptr;
    if (!definition) return;
    CRef<CCHARACTER> character(definition->CreateInstance(this, id));
    if (!character) return;
    if (name.Length() == 0) character->SetInstanceNumber(NextInstanceNumber());
    if (auto* sprite = dynamic_cast<CSpriteInstance*>(character.Get())) sprite->RunPendingInitActions();
    AddCharacterAtDepth(character.Get(), name, depth, cxform, matrix, ratio, clipDepth);
}

void CSpriteInstance::RemoveCharacterByName(const CPooledString& name) {
    if (CCHARACTER* c = m_displayList.FindByName(name)) RemoveDisplayObject(c->GetDepth(), false);
}

int32_t CSpriteInstance::RemoveDisplayObject(int32_t depth, bool reset) {
    const int32_t index = m_displayList.FindIndex(depth);
    if (index < 0) return -1;
    uint16_t& flags = m_displayList[index].flags;
    flags &= ~CDisplayList::kPresent;
    if (reset) flags |= CDisplayList::kReset;
    return index;
}

void CSpriteInstance::ResetChildren(bool deep) {
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        CRef<CCHARACTER> child = m_displayList[i].character;
        if (deep) {
            child->GotoFrame(0, true);
            child->SetPlayState(kPlaying);
        }
        child->ResetChildren(deep);
    }
}

void CSpriteInstance::ResetAllChildren() {
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        CRef<CCHARACTER> child = m_displayList[i].character;
        child->GotoFrame(0, true);
        child->SetPlayState(kPlaying);
        child->ResetAllChildren();
    }
}

void CSpriteInstance::DuplicateMovieClip(const CPooledString& name, const CPooledString& newName, int32_t depth) {
    CRef<CCHARACTER> source(m_displayList.FindByName(name));
    if (!source) return;
    CCHARACTER* copy = PlaceCharacter(source->GetId(), newName, nullptr, depth, source->GetCxform(), source->GetMatrix(),
                                      source->GetRatio(), source->GetClipDepth());
    if (copy && copy != source.Get()) {
        CEventHandlerTable handlers = source->GetEventHandlers();
        copy->GetEventHandlers() = handlers;
    }
}

// --- Scripts ---------------------------------------------------------------------------------

CCHARACTER* CSpriteInstance::FindTarget(const CPooledString& name) {
    if (name.Equals(".") || name.Equals("this")) return this;
    if (name.Equals("..")) return GetParent();
    if (name.Equals("_level0") || name.Equals("_root")) return GetRootSprite();
    return m_displayList.FindByName(name);
}

bool CSpriteInstance::GetMemberByPath(const CPooledString& path, CASValue& value) {
    CPooledString rest(path);
    int32_t at = 0;
    if (rest.Find("_level0.", 0, at) && at == 0) rest.Keep(rest.Length() - 8, 8);
    if (!rest.FindChar('.', 0, at)) return GetMember(rest, value, false);
    CPooledString head(rest);
    head.Keep(at, 0);
    CCHARACTER* child = m_displayList.FindByName(head);
    if (!child) return false;
    rest.Keep(rest.Length() - at - 1, at + 1);
    return child->GetMemberByPath(rest, value);
}

// --- Bounds and hits -------------------------------------------------------------------------

bool CSpriteInstance::GetBounds(CRect& rect) {
    bool any = false;
    CRect all;
    for (int32_t i = 0; i < m_displayList.Count(); ++i) {
        if (!(m_displayList[i].flags & CDisplayList::kPresent)) continue;
        CRect r;
        m_displayList[i].character->GetBounds(r);
        if (!any) {
            all = r;
            any = true;
        } else {
            all.Include(r.xmin, r.ymin);
            all.Include(r.xmax, r.ymax);
        }
    }
    rect = CRect::TransformBounds(all, GetMatrix());
    return true;
}

bool CSpriteInstance::HitTest(float x, float y) {
    for (int32_t i = 0; i < m_displayList.Count(); ++i)
        if (m_displayList[i].character->HitTest(x, y)) return true;
    return false;
}

void CSpriteInstance::SetBlendMode(int32_t mode) {
    CCHARACTER::SetBlendMode(mode);
    for (int32_t i = 0; i < m_displayList.Count(); ++i) m_displayList[i].character->SetBlendMode(mode);
}

void CSpriteInstance::SetTextureOverride(uint32_t texture) {
    for (int32_t i = 0; i < m_displayList.Count(); ++i) m_displayList[i].character->SetTextureOverride(texture);
}

}  // namespace vantalib
