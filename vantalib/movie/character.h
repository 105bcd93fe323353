#pragma once
// Display characters: the base of everything on a display list (depth, transforms, name,
// visibility, clip-event handlers), the generic character that draws a definition, dragging and
// the transform rules shared by all characters.
#include "vantalib/movie/geometry.h"
#include "vantalib/movie/movie_interface.h"
#include "vantalib/script/as_object.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CActionBuffer;
class CCHARACTER;
class CCHARACTERDEF;
class CCONTROL;
class CClipActions;
class CMovieRoot;
class CSpriteInstance;

// An event: its id and a detail byte (clip actions register detail 0).
struct CEventKey {
    uint8_t id = 0;
    uint8_t detail = 0;
    bool operator==(const CEventKey&) const = default;
};

struct EventKeyTraits {
    static uint32_t Hash(const CEventKey& key) {
        const uint8_t bytes[2] = {key.id, key.detail};
        return HashKeyBytes(bytes, 2);
    }
    static bool Equal(const CEventKey& a, const CEventKey& b) { return a == b; }
};

using CEventHandlerTable = CHashMap<CEventKey, CASValue, EventKeyTraits>;

// The movie-wide drag: the dragged character (held while dragged), whether its centre locks to
// the mouse, and the bounds it is kept in (twips).
struct CDragState {
    CRef<CCHARACTER> character;
    bool lockCentre = false;
    bool bounded = false;
    float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
};

// The operations of every display character, with their base behaviour.
class CMovie : public CMovieInterface, public CASObjectInterface {
public:
    // Object interface: a plain display object has no members.
    void SetMember(const CPooledString& name, const CASValue& value) override { (void)name, (void)value; }
    bool GetMember(const CPooledString& name, CASValue& value, bool inherit) override {
        (void)name, (void)value, (void)inherit;
        return false;
    }
    CMovie* AsMovie() override { return this; }
    CMovie* AsClip() override { return this; }

    virtual void Unload() {}
    virtual CMovieRoot* GetRoot() { return nullptr; }
    virtual CMovieRoot* GetMovieRoot() { return nullptr; }
    virtual CSpriteInstance* GetRootSprite() { return nullptr; }
    virtual float GetViewScale() { return 1.0f; }
    virtual void GetWorldMatrix(CMatrix& out) { out = CMatrix{}; }
    virtual void GetWorldCxform(CCxform& out) { out = CCxform{}; }
    virtual CCONTROL* FindPlaceTagForDepth(int32_t frame, int32_t depth) {
        (void)frame, (void)depth;
        return nullptr;
    }
    virtual CCHARACTER* PlaceCharacter(int32_t id, const CPooledString& name, const CClipActions* clipActions,
                                       int32_t depth, const CCxform& cxform, const CMatrix& matrix, int32_t ratio,
                                       int32_t clipDepth) {
        (void)id, (void)name, (void)clipActions, (void)depth, (void)cxform, (void)matrix, (void)ratio, (void)clipDepth;
        return nullptr;
    }
    virtual void MoveCharacter(int32_t depth, bool hasCxform, const CCxform& cxform, bool hasMatrix,
                               const CMatrix& matrix, int32_t ratio, int32_t clipDepth) {
        (void)depth, (void)hasCxform, (void)cxform, (void)hasMatrix, (void)matrix, (void)ratio, (void)clipDepth;
    }
    virtual void AddCharacterAtDepth(CCHARACTER* character, const CPooledString& name, int32_t depth,
                                     const CCxform& cxform, const CMatrix& matrix, int32_t ratio, int32_t clipDepth) {
        (void)character, (void)name, (void)depth, (void)cxform, (void)matrix, (void)ratio, (void)clipDepth;
    }
    virtual void ReplaceCharacter(int32_t id, const CPooledString& name, int32_t depth, bool hasCxform,
                                  const CCxform& cxform, bool hasMatrix, const CMatrix& matrix, int32_t ratio,
                                  int32_t clipDepth) {
        (void)id, (void)name, (void)depth, (void)hasCxform, (void)cxform, (void)hasMatrix, (void)matrix, (void)ratio,
            (void)clipDepth;
    }
    virtual void RemoveCharacterByName(const CPooledString& name) { (void)name; }
    virtual int32_t RemoveDisplayObject(int32_t depth, bool reset) {
        (void)depth, (void)reset;
        return -1;
    }
    virtual void ResetChildren(bool deep) { (void)deep; }
    virtual void ResetAllChildren() {}
    virtual void QueueActions(CActionBuffer* buffer) { (void)buffer; }
    virtual void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) { (void)x, (void)y, (void)buttons; }
    virtual int32_t GetMouseCapture() { return -1; }
    virtual void SetMouseCapture(int32_t id) { (void)id; }
    virtual void GetDragState(CDragState& out) { out = CDragState{}; }
    virtual void SetDragState(const CDragState& state) { (void)state; }
    virtual void StopDrag() {}
    virtual CCHARACTER* FindTarget(const CPooledString& name) {
        (void)name;
        return nullptr;
    }
    virtual bool OnEvent(CEventKey event) {
        (void)event;
        return false;
    }
    virtual bool GetMemberByPath(const CPooledString& path, CASValue& value) {
        (void)path, (void)value;
        return false;
    }
    virtual void CallFrame(const CASValue& frame) { (void)frame; }
    virtual float GetTimer() { return 0.0f; }
    virtual void DuplicateMovieClip(const CPooledString& name, const CPooledString& newName, int32_t depth) {
        (void)name, (void)newName, (void)depth;
    }
    virtual void ExecuteFrameTags(int32_t frame, bool stateOnly) { (void)frame, (void)stateOnly; }
};

class CCHARACTER : public CMovie {
public:
    CCHARACTER(CCHARACTER* parent, int32_t id) : m_id(id), m_parent(parent) { MarkLive(static_cast<CMovieInterface*>(this)); }
    ~CCHARACTER() override;

    CSpriteInstance* GetRootSprite() override;
    void GetDragState(CDragState& out) override;
    void GetWorldMatrix(CMatrix& out) override;
    void GetWorldCxform(CCxform& out) override;
    void SetVisible(bool visible) override { m_visible = visible; }
    bool IsVisible() override { return m_visible; }

    virtual bool GetBounds(CRect& rect) {
        rect = CRect{};
        return false;
    }
    virtual float GetDisplayWidth() { return 0.0f; }
    virtual float GetDisplayHeight() { return 0.0f; }
    virtual bool HitTest(float x, float y) {
        (void)x, (void)y;
        return false;
    }
    virtual void SetMatrix(const CMatrix& matrix) { m_matrix = matrix; }
    virtual void SetBlendMode(int32_t mode) { m_blendMode = mode; }
    virtual bool IsTransformable() { return true; }
    virtual CPooledString GetVariableName() { return CPooledString(); }
    virtual void SetVariableText(const CASValue& value) { (void)value; }
    virtual void SetTextureOverride(uint32_t texture) { (void)texture; }
    virtual CCHARACTERDEF* GetCharacterDef() { return nullptr; }

    int32_t GetId() const { return m_id; }
    int32_t GetDepth() const { return m_depth; }
    void SetDepth(int32_t depth) { m_depth = depth; }
    const CMatrix& GetMatrix() const { return m_matrix; }
    const CCxform& GetCxform() const { return m_cxform; }
    void SetCxform(const CCxform& cxform) { m_cxform = cxform; }
    int32_t GetRatio() const { return m_ratio; }
    void SetRatio(int32_t ratio) { m_ratio = ratio; }
    int32_t GetClipDepth() const { return m_clipDepth; }
    void SetClipDepth(int32_t clipDepth) { m_clipDepth = clipDepth; }
    int32_t GetBlendMode() const { return m_blendMode; }
    CCHARACTER* GetParent() const { return m_parent; }
    const CPooledString& GetName() const { return m_name; }
    void SetName(const CPooledString& name) { m_name = name; }
    int32_t GetInstanceNumber() const { return m_instanceNumber; }
    void SetInstanceNumber(int32_t number) { m_instanceNumber = number; }
    CEventHandlerTable& GetEventHandlers() { return m_eventHandlers; }
    // The target path: names from the top level down joined by ".", an unnamed level as
    // "instance" and its number.
    CPooledString GetTargetPath();

private:
    int32_t m_id;
    int32_t m_depth = -1;
    CCxform m_cxform;
    CMatrix m_matrix;
    int32_t m_ratio = 0;
    int32_t m_clipDepth = 0;  // above 0: a mask for the depths up to it
    int32_t m_blendMode = 0;
    bool m_visible = true;
    CCHARACTER* m_parent;     // not counted: the parent's list holds this character
    CPooledString m_name;
    CEventHandlerTable m_eventHandlers;
    int32_t m_instanceNumber = 0;
};

// Draws a shape, text, morph or bitmap definition.
class CGENERICCHARACTER : public CCHARACTER {
public:
    CGENERICCHARACTER(CCHARACTERDEF* definition, CCHARACTER* parent, int32_t id)
        : CCHARACTER(parent, id), m_definition(definition) {}
    void Display() override;
    bool GetBounds(CRect& rect) override;
    float GetDisplayWidth() override;
    float GetDisplayHeight() override;
    bool HitTest(float x, float y) override;
    void SetTextureOverride(uint32_t texture) override;
    CCHARACTERDEF* GetCharacterDef() override { return m_definition; }

private:
    CCHARACTERDEF* m_definition;  // not counted: the dictionary outlives its characters
};

// Registers a handler under (event id, 0); a script function is copied and bound to the
// character's environment first. A later handler for the same event replaces the earlier.
void AddEventHandler(CCHARACTER* character, const CASValue& handler, uint8_t eventId);

// Moves the character with the mouse when it is the dragged one and its centre is locked.
void DoDrag(CCHARACTER* character);

}  // namespace vantalib
