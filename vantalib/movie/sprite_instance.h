#pragma once
// A running timeline: the root timeline of a movie or a placed movie clip. It owns a display
// list of children ordered by depth, runs its frames' control records, steps once per Advance,
// goes to frames both ways, sends clip and mouse events, and queues its frame actions.
#include "vantalib/movie/character.h"
#include "vantalib/script/as_object.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CActionBuffer;
class CMovieDefinitionSub;
class CMovieRoot;

class CDisplayList {
public:
    enum EntryFlag : uint16_t {
        kPresent = 1 << 0,   // drawn, advanced and counted in bounds
        kAdvanced = 1 << 1,  // advanced in the current pass
        kReset = 1 << 2,     // reset requested when the timeline places it again
    };
    struct Entry {
        uint16_t flags = 0;
        CRef<CCHARACTER> character;
    };

    CDisplayList() = default;
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;
    virtual ~CDisplayList() = default;

    int32_t Count() const { return m_entries.Count(); }
    Entry& operator[](int32_t i) { return m_entries[i]; }
    // First entry whose depth is not below depth (the count when none).
    int32_t LowerBound(int32_t depth) const;
    // Entry of exactly that depth, or -1.
    int32_t FindIndex(int32_t depth) const;
    CCHARACTER* FindAtDepth(int32_t depth) const;
    // First entry, present or not, of that name; null for an empty name.
    CCHARACTER* FindByName(const CPooledString& name) const;
    // Places a character (see the sprite's PlaceCharacter).
    void Place(CCHARACTER* character, int32_t depth, const CCxform& cxform, const CMatrix& matrix, int32_t ratio,
               int32_t clipDepth);
    bool InsertAt(int32_t index, CCHARACTER* character, uint16_t flags);
    void EraseAt(int32_t index) { m_entries.EraseAt(index); }
    // Every character gets "onUnload" and is released.
    void ClearList();
    // Every character is unloaded and released, without events.
    void UnloadAll();

private:
    CArray<Entry> m_entries;
};

class CSpriteInstance : public CCHARACTER {
public:
    CSpriteInstance(CMovieDefinitionSub* definition, CMovieRoot* root, CCHARACTER* parent, int32_t id);
    ~CSpriteInstance() override;

    // Timeline.
    CMovieDefinitionSub* GetMovieDefinition() override { return m_definition; }
    int32_t GetCurrentFrame() override { return m_currentFrame; }
    bool HasLooped() override { return m_hasLooped; }
    void Restart() override;
    void Advance(float seconds) override;
    void GotoFrame(int32_t frame, bool stateOnly) override;
    bool GotoLabel(const CPooledString& name) override;
    void Display() override;
    void SetPlayState(int32_t state) override;
    int32_t GetPlayState() override { return m_playState; }
    void ExecuteFrameTags(int32_t frame, bool stateOnly) override;
    void CallFrame(const CASValue& frame) override;
    bool OnEvent(CEventKey event) override;

    // Movie-wide state, forwarded to the movie root.
    void SetBackgroundColour(const CRGBA& colour) override;
    float GetBackgroundAlpha() override;
    void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) override;
    int32_t GetMouseCapture() override;
    void SetMouseCapture(int32_t id) override;
    void GetDragState(CDragState& out) override;
    void SetDragState(const CDragState& state) override;
    void StopDrag() override;
    float GetTimer() override;
    float GetViewScale() override;
    CMovieRoot* GetRoot() override { return m_root; }
    CMovieRoot* GetMovieRoot() override { return m_root; }
    CSpriteInstance* GetRootSprite() override;

    // Variables by name or path ("a.b.score", "/a:score") as scripts read and write them.
    void SetVariable(const char* path, const char* text) override;
    CPooledString GetVariable(const char* path) override;
    void ClearPresence() override;
    void Unload() override;

    // Display list.
    CCONTROL* FindPlaceTagForDepth(int32_t frame, int32_t depth) override;
    CCHARACTER* PlaceCharacter(int32_t id, const CPooledString& name, const CClipActions* clipActions, int32_t depth,
                               const CCxform& cxform, const CMatrix& matrix, int32_t ratio,
                               int32_t clipDepth) override;
    void MoveCharacter(int32_t depth, bool hasCxform, const CCxform& cxform, bool hasMatrix, const CMatrix& matrix,
                       int32_t ratio, int32_t clipDepth) override;
    void AddCharacterAtDepth(CCHARACTER* character, const CPooledString& name, int32_t depth, const CCxform& cxform,
                             const CMatrix& matrix, int32_t ratio, int32_t clipDepth) override;
    void ReplaceCharacter(int32_t id, const CPooledString& name, int32_t depth, bool hasCxform, const CCxform& cxform,
                          bool hasMatrix, const CMatrix& matrix, int32_t ratio, int32_t clipDepth) override;
    void RemoveCharacterByName(const CPooledString& name) override;
    int32_t RemoveDisplayObject(int32_t depth, bool reset) override;
    void ResetChildren(bool deep) override;
    void ResetAllChildren() override;
    void DuplicateMovieClip(const CPooledString& name, const CPooledString& newName, int32_t depth) override;
    // Puts depth back to its transforms at the end of frame - 1, from the records that placed
    // and moved the character there; used when a backward goto steps over moves and removals.
    void RestoreDepthTransforms(int32_t frame, int32_t depth);

    // Scripts.
    void QueueActions(CActionBuffer* buffer) override;
    CCHARACTER* FindTarget(const CPooledString& name) override;
    bool GetMemberByPath(const CPooledString& path, CASValue& value) override;
    CPooledString GetText() override { return GetTargetPath(); }
    void SetMember(const CPooledString& name, const CASValue& value) override;
    bool GetMember(const CPooledString& name, CASValue& value, bool inherit) override;
    CASEnvironment* GetEnvironment() override { return &m_environment; }
    // The cell of the variable table that GetMember reads and SetMember writes for a name that is
    // no property and names no child; null when the table holds none. SetMember first hands texts
    // and numbers to the text fields bound to the name (BindsTextField).
    CASValue* FindVariableCell(const CPooledString& name);
    bool BindsTextField(const CPooledString& name);
    // Runs one buffer in the environment; the values it leaves on the stack are removed.
    void RunActionBuffer(CActionBuffer& buffer, CASEnvironment& environment);

    // Character.
    bool GetBounds(CRect& rect) override;
    bool HitTest(float x, float y) override;
    void SetBlendMode(int32_t mode) override;
    bool IsTransformable() override { return m_acceptsTimelineTransforms; }
    void SetAcceptsTimelineTransforms(bool accepts) { m_acceptsTimelineTransforms = accepts; }
    void SetTextureOverride(uint32_t texture) override;
    uint32_t GetTextureOverride() const { return m_textureOverride; }

    CDisplayList& GetDisplayList() { return m_displayList; }
    bool IsLoaded() const { return m_loaded; }
    int32_t GetNextFrame() const { return m_nextFrame; }
    // The frame the next Advance moves to follows the play state.
    void SyncNextFrame() { m_nextFrame = m_playState == kStopped ? m_currentFrame : m_currentFrame + 1; }
    void SetOverrideTexture(uint32_t texture) { m_textureOverride = texture; }
    // Runs the definition's pending init actions once, for the first instance with a parent.
    void RunPendingInitActions();

private:
    void AdvanceChildren(float seconds);
    void UpdateMouseEvents();
    int32_t FrameCount();

    CMovieDefinitionSub* m_definition;  // not counted: definitions outlive their instances
    CMovieRoot* m_root;
    CDisplayList m_displayList;
    int32_t m_playState = kPlaying;
    int32_t m_currentFrame = 0;
    int32_t m_nextFrame = 0;
    bool m_hasLooped = false;
    bool m_acceptsTimelineTransforms = true;
    int32_t m_previousMouseFlags = 0;
    int32_t m_mouseFlags = 0;
    int32_t m_lastMouseX = 0;
    int32_t m_lastMouseY = 0;
    bool m_loaded = false;
    CASEnvironment m_environment;
    uint32_t m_textureOverride = 0;
};

// The names a sprite enumerates: its present, named children in display-list order, then its
// variables in table order.
template <typename F>
void EnumerateSprite(CSpriteInstance* sprite, F&& f) {
    CDisplayList& list = sprite->GetDisplayList();
    for (int32_t i = 0; i < list.Count(); ++i)
        if ((list[i].flags & CDisplayList::kPresent) && list[i].character->GetName().Length() > 0)
            f(list[i].character->GetName());
    sprite->GetEnvironment()->GetVariables().ForEach([&](const CPooledString& name, const CASValue&) { f(name); });
}

// The movie-clip methods every sprite answers ("play", "gotoAndStop", "attachMovie", ...): one
// object for the process, made by the first sprite.
CASObject* SpriteMethods();

// The process-wide queue of frame actions: entries run by ProcessActionQueue, in order, also
// those queued while it runs.
void ProcessActionQueue();
int32_t PendingActionCount();
// The next number given to a character placed without a name (starts at 1).
int32_t NextInstanceNumber();

}  // namespace vantalib
