#pragma once
// Buttons: the characters of their up, over, down and hit-test states and the action lists that run on
// mouse transitions. A button's character makes one child per record, tracks the mouse as it advances,
// restarts its children on every transition and queues the matching actions on its parent sprite.
#include "vantalib/movie/character.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/action_buffer.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CMovieDefinitionSub;

// Buttons made while a button makes its children, at most: deeper nesting (a button that holds
// itself, directly or through its children) is refused.
inline constexpr int32_t kMaxButtonNesting = 8;

enum ButtonCondition : uint16_t {
    kButtonIdleToOverUp = 0x0001,
    kButtonOverUpToIdle = 0x0002,
    kButtonOverUpToOverDown = 0x0004,
    kButtonOverDownToOverUp = 0x0008,
    kButtonOverDownToOutDown = 0x0010,
    kButtonOutDownToOverDown = 0x0020,
    kButtonOutDownToIdle = 0x0040,
    kButtonIdleToOverDown = 0x0080,
    kButtonOverDownToIdle = 0x0100,
};

struct CButtonRecord {
    enum State : uint8_t { kUp = 0x01, kOver = 0x02, kDown = 0x04, kHitTest = 0x08, kHasCxform = 0x80 };

    uint8_t stateFlags = 0;
    int32_t characterId = -1;
    int32_t depth = 0;  // kept; children are drawn in record order
    CMatrix matrix;
    CCxform cxform;
    CCHARACTERDEF* definition = nullptr;  // resolved for the first instance; the dictionary holds it
};

struct CButtonAction {
    uint16_t conditions = 0;
    CActionBuffer buffer;
};

class CDefineButton : public CCHARACTERDEF {
public:
    enum Flag : uint8_t { kTrackAsMenu = 0x01 };

    explicit CDefineButton(int32_t code = kTagDefineButton2, CMovieDefinitionSub* owner = nullptr)
        : CCHARACTERDEF(code), m_owner(owner) {}
    ~CDefineButton() override;
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    CCHARACTER* CreateInstance(CCHARACTER* parent, int32_t id) override;
    // Resolves the records' characters once.
    void ResolveRecords();

    uint8_t flags = 0;
    CArray<CButtonRecord> records;
    CArray<CButtonAction*> actions;  // owned

private:
    CMovieDefinitionSub* m_owner;
    bool m_resolved = false;
};

class CButtonCharacterInstance : public CCHARACTER {
public:
    enum MouseBit : int32_t { kMouseOver = 1, kMouseDown = 2 };
    enum Visual : int32_t { kVisualUp = 0, kVisualDown = 1, kVisualOver = 2 };

    CButtonCharacterInstance(CDefineButton* definition, CCHARACTER* parent, int32_t id);

    void Restart() override;
    void Display() override;
    void Advance(float seconds) override;
    CMovieRoot* GetRoot() override;
    void GetMouseState(int32_t& x, int32_t& y, int32_t& buttons) override;
    int32_t GetMouseCapture() override;
    void SetMouseCapture(int32_t id) override;
    bool GetMember(const CPooledString& name, CASValue& value, bool inherit) override;
    void SetMember(const CPooledString& name, const CASValue& value) override;
    CCHARACTERDEF* GetCharacterDef() override { return m_definition.Get(); }

    int32_t GetVisualState() const { return m_visual; }
    // The child of record i; null when the record names nothing.
    CCHARACTER* GetChild(int32_t i) const {
        const CRef<CCHARACTER>* child = m_children.At(i);
        return child ? child->Get() : nullptr;
    }

private:
    void TrackMouse();
    bool Shows(const CButtonRecord& record) const;

    CRef<CDefineButton> m_definition;
    int32_t m_previousMouse = 0;
    int32_t m_currentMouse = 0;
    int32_t m_visual = kVisualUp;
    CArray<CRef<CCHARACTER>> m_children;
};

}  // namespace vantalib
