#pragma once
// The control records of frame lists: what each reads from the compiled stream, what it keeps,
// and what it does when its frame runs, is passed over by a goto or stepped back over.
#include "vantalib/movie/records.h"
#include "vantalib/script/action_buffer.h"
#include "vantalib/script/as_value.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>

namespace vantalib {

class CShowFrame : public CCONTROL {
public:
    CShowFrame() : CCONTROL(kTagShowFrame) {}
    ReadResult Read(CStream&) override { return kReadOk; }
    void Write(CRAMStream&) const override {}
};

// One clip event of a placed character: its event flags, the event id they select, the key of a
// key-press event, its action buffers and the handler made over the first buffer.
struct CClipActionRecord {
    CClipActionRecord() = default;
    CClipActionRecord(const CClipActionRecord&) = delete;
    CClipActionRecord& operator=(const CClipActionRecord&) = delete;
    ~CClipActionRecord();

    uint32_t eventFlags = 0;
    uint16_t eventId = 0;
    uint8_t keyCode = 0;
    CArray<CActionBuffer*> buffers;  // owned; later buffers are kept and never run
    CASValue handler;
};

// Event flag bits of clip actions.
enum ClipEventFlag : uint32_t {
    kClipEventLoad = 1u << 0,
    kClipEventEnterFrame = 1u << 1,
    kClipEventUnload = 1u << 2,
    kClipEventMouseMove = 1u << 3,
    kClipEventMouseDown = 1u << 4,
    kClipEventMouseUp = 1u << 5,
    kClipEventKeyDown = 1u << 6,
    kClipEventKeyUp = 1u << 7,
    kClipEventData = 1u << 8,
    kClipEventInitialize = 1u << 9,
    kClipEventPress = 1u << 10,
    kClipEventRelease = 1u << 11,
    kClipEventReleaseOutside = 1u << 12,
    kClipEventRollOver = 1u << 13,
    kClipEventRollOut = 1u << 14,
    kClipEventDragOver = 1u << 15,
    kClipEventDragOut = 1u << 16,
    kClipEventKeyPress = 1u << 17,  // the record also carries its key-code byte
};

// The event id of the lowest set bit among bits 0 to 17; 0 when none is set.
uint16_t ClipEventIdFromFlags(uint32_t flags);

class CClipActions {
public:
    CClipActions() = default;
    CClipActions(const CClipActions&) = delete;
    CClipActions& operator=(const CClipActions&) = delete;
    ~CClipActions();

    ReadResult Read(CStream& stream);
    void Write(CRAMStream& stream) const;
    // A record with one buffer of the given bytes; the builder's way in.
    CClipActionRecord* Add(uint32_t eventFlags, uint8_t keyCode, const uint8_t* code, int32_t length);
    // Makes each record's handler over its first buffer.
    void MakeHandlers();

    uint32_t allEventFlags = 0;
    CArray<CClipActionRecord*> records;  // owned
};

// PlaceObject and PlaceObject2 share one class and one body.
class CPlaceObject : public CCONTROL {
public:
    enum Flag : uint8_t {
        kMove = 1 << 0,
        kHasCharacter = 1 << 1,
        kHasMatrix = 1 << 2,
        kHasCxform = 1 << 3,
        kHasRatio = 1 << 4,
        kHasName = 1 << 5,
        kHasClipDepth = 1 << 6,
        kHasClipActions = 1 << 7,
    };
    enum Kind : int32_t { kPlace = 0, kMoveKind = 1, kReplace = 2 };

    explicit CPlaceObject(int32_t code = kTagPlaceObject2) : CCONTROL(code) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    void Execute(CSpriteInstance* target) override;
    void ExecuteState(CSpriteInstance* target) override { Execute(target); }
    void Undo(CSpriteInstance* target, int32_t frame) override;
    int32_t GetPlacedDepth() const override { return kind == kMoveKind ? -1 : depth; }
    const char* CheckAgainst(CMovieDefinitionSub& definition) const override;
    // The placement kind the flags give: replace, move, place.
    static int32_t KindOfFlags(uint8_t flags);

    uint8_t flags = 0;
    int32_t depth = 0;
    int32_t characterId = -1;
    CMatrix matrix;
    CCxform cxform;
    int32_t ratio = 0;
    int32_t clipDepth = 0;
    CPooledString name;
    CClipActions clipActions;
    int32_t kind = kPlace;
};

class CRemoveObject : public CCONTROL {
public:
    explicit CRemoveObject(int32_t code = kTagRemoveObject2) : CCONTROL(code) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    void Execute(CSpriteInstance* target) override;
    void ExecuteState(CSpriteInstance* target) override { Execute(target); }
    void Undo(CSpriteInstance* target, int32_t frame) override;
    bool IsRemoveTag() const override { return true; }

    int32_t depth = 0;
    int32_t characterId = 0;
};

class CSetBackgroundColor : public CCONTROL {
public:
    CSetBackgroundColor() : CCONTROL(kTagSetBackgroundColor) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    void Execute(CSpriteInstance* target) override;
    void ExecuteState(CSpriteInstance* target) override { Execute(target); }

    CRGBA colour{0, 0, 0, 0};
};

class CFrameLabel : public CCONTROL {
public:
    CFrameLabel() : CCONTROL(kTagFrameLabel) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;

    CPooledString name;
    uint8_t anchor = 0;
    int32_t frameIndex = 0;
    uint8_t readFlag = 0;
};

// A record of one optional string: Protect (discarded after reading) and EnableDebugger.
class CStringRecord : public CCONTROL {
public:
    using CCONTROL::CCONTROL;
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;

    CPooledString text;
    bool hasText = false;
};

class CProtect : public CStringRecord {
public:
    CProtect() : CStringRecord(kTagProtect) {}
    bool IsDiscardedAfterRead() const override { return true; }
};

class CEnableDebugger : public CStringRecord {
public:
    explicit CEnableDebugger(int32_t code = kTagEnableDebugger) : CStringRecord(code) {}
};

struct CAssetEntry {
    int32_t characterId = 0;
    CPooledString name;
};

// Reads {count, then per entry an id and a name}; the count is checked against the data.
ReadResult ReadAssetEntries(CStream& stream, CArray<CAssetEntry>& entries);
void WriteAssetEntries(CRAMStream& stream, const CArray<CAssetEntry>& entries);

// Registers each entry in the export table of the movie while it is read.
class CExportAssets : public CCONTROL {
public:
    explicit CExportAssets(CMovieDefinitionImpl* definition) : CCONTROL(kTagExportAssets), m_definition(definition) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    bool IsDiscardedAfterRead() const override { return true; }

    CArray<CAssetEntry> entries;

private:
    CMovieDefinitionImpl* m_definition;
};

// Kept; the player resolves no imports itself.
class CImportAssets : public CCONTROL {
public:
    CImportAssets() : CCONTROL(kTagImportAssets) {}
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;

    CPooledString url;
    CArray<CAssetEntry> entries;
};

// One 32-bit read fills two 16-bit fields, the first in the low half. Kept; changes nothing.
class CTwoHalvesRecord : public CCONTROL {
public:
    using CCONTROL::CCONTROL;
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;

protected:
    uint16_t m_low = 0;
    uint16_t m_high = 0;
};

class CScriptLimits : public CTwoHalvesRecord {
public:
    CScriptLimits() : CTwoHalvesRecord(kTagScriptLimits) {
        m_low = 256;
        m_high = 20;
    }
    uint16_t MaxRecursionDepth() const { return m_low; }
    uint16_t TimeoutSeconds() const { return m_high; }
    void Set(uint16_t recursion, uint16_t timeout) {
        m_low = recursion;
        m_high = timeout;
    }
};

class CSetTabIndex : public CTwoHalvesRecord {
public:
    CSetTabIndex() : CTwoHalvesRecord(kTagSetTabIndex) {}
    uint16_t Depth() const { return m_low; }
    uint16_t TabIndex() const { return m_high; }
    void Set(uint16_t depth, uint16_t tabIndex) {
        m_low = depth;
        m_high = tabIndex;
    }
};

}  // namespace vantalib
