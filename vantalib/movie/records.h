#pragma once
// Records of the compiled movie form: the base of every record, the bases of control records
// (kept in frame lists) and of character definitions (kept in dictionaries), the tag codes and
// the two tag factories. A record's body is exactly what its class reads: the form has no
// record lengths, so a record this player does not read ends the reading of its movie.
#include "vantalib/movie/geometry.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CCHARACTER;
class CCHARACTERDEF;
class CCONTROL;
class CDefineFont;
class CDefineSound;
class CMovieDefinitionImpl;
class CMovieDefinitionSub;
class CSpriteDefinition;
class CSpriteInstance;

// Tag codes keep the numbers of the published format.
enum TagCode : int32_t {
    kTagShowFrame = 1,
    kTagDefineShape = 2,
    kTagPlaceObject = 4,
    kTagRemoveObject = 5,
    kTagDefineBits = 6,
    kTagDefineButton = 7,
    kTagJPEGTables = 8,
    kTagSetBackgroundColor = 9,
    kTagDefineFont = 10,
    kTagDefineText = 11,
    kTagDoAction = 12,
    kTagDefineSound = 14,
    kTagStartSound = 15,
    kTagSoundStreamHead = 18,
    kTagSoundStreamBlock = 19,
    kTagDefineBitsLossless = 20,
    kTagDefineBitsJPEG2 = 21,
    kTagDefineShape2 = 22,
    kTagProtect = 24,
    kTagPlaceObject2 = 26,
    kTagRemoveObject2 = 28,
    kTagDefineShape3 = 32,
    kTagDefineText2 = 33,
    kTagDefineButton2 = 34,
    kTagDefineBitsJPEG3 = 35,
    kTagDefineBitsLossless2 = 36,
    kTagDefineEditText = 37,
    kTagDefineSprite = 39,
    kTagFrameLabel = 43,
    kTagSoundStreamHead2 = 45,
    kTagDefineMorphShape = 46,
    kTagDefineFont2 = 48,
    kTagExportAssets = 56,
    kTagImportAssets = 57,
    kTagEnableDebugger = 58,
    kTagDoInitAction = 59,
    kTagEnableDebugger2 = 64,
    kTagScriptLimits = 65,
    kTagSetTabIndex = 66,
};

enum RecordKind : int32_t {
    kRecordOther = 0,
    kRecordCharacter = 1,
    kRecordBitmap = 2,
    kRecordSound = 3,
    kRecordFont = 4,
    kRecordControl = 5,
};

enum ReadResult : int32_t {
    kReadDamaged = 0,
    kReadOk = 1,
    kReadStopped = 2,  // read up to a record this player cannot read; keep what was read, go no further
};

// A record's read ends damaged when it ran past the stream's end.
inline ReadResult FinishRead(const CStream& stream) { return stream.HadShortRead() ? kReadDamaged : kReadOk; }

// Depths and character ids of the timeline are 16-bit in the published format; the compiled
// form widens the fields, not the ranges.
inline constexpr int32_t kMaxTimelineDepth = 65535;
inline constexpr int32_t kMaxCharacterId = 65535;
inline constexpr int32_t kMaxFrameCount = 65535;

class CRECORDHEADER {
public:
    explicit CRECORDHEADER(int32_t code = 0) : m_code(code) {}
    virtual ~CRECORDHEADER() = default;
    CRECORDHEADER(const CRECORDHEADER&) = delete;
    CRECORDHEADER& operator=(const CRECORDHEADER&) = delete;

    // Reads the body; the base reads one 32-bit value into the tag code.
    virtual ReadResult Read(CStream& stream);
    // Writes the body exactly as Read reads it (the compiled-movie builder).
    virtual void Write(CRAMStream& stream) const;
    virtual void Hook() {}
    virtual int32_t GetRecordKind() const { return kRecordOther; }
    virtual bool IsDiscardedAfterRead() const { return false; }
    virtual CCONTROL* AsControl() { return nullptr; }
    virtual CCHARACTERDEF* AsCharacterDef() { return nullptr; }
    void SetCode(int32_t code) { m_code = code; }
    int32_t GetCode() const { return m_code; }

private:
    int32_t m_code;
};

// Records kept in frame lists. The target is the sprite instance that runs the frame.
class CCONTROL : public CRECORDHEADER {
public:
    using CRECORDHEADER::CRECORDHEADER;
    int32_t GetRecordKind() const override { return kRecordControl; }
    CCONTROL* AsControl() override { return this; }
    // The frame runs.
    virtual void Execute(CSpriteInstance* target) { (void)target; }
    // A goto that catches up passes over the frame: no actions, no sounds.
    virtual void ExecuteState(CSpriteInstance* target) { (void)target; }
    // A backward goto steps back over the frame.
    virtual void Undo(CSpriteInstance* target, int32_t frame) { (void)target, (void)frame; }
    virtual bool IsRemoveTag() const { return false; }
    virtual bool IsActionTag() const { return false; }
    virtual int32_t GetPlacedDepth() const { return -1; }
    // Checks what the record names against the definition that reads it (characters it
    // places); a damage text, or null when it holds.
    virtual const char* CheckAgainst(CMovieDefinitionSub& definition) const {
        (void)definition;
        return nullptr;
    }
};

// The counted base of every definition, with its casts.
class CResource : public virtual CRefCount {
public:
    virtual CDefineFont* AsFont() { return nullptr; }
    virtual CCHARACTERDEF* AsCharacterDef() { return nullptr; }
    virtual CDefineSound* AsSound() { return nullptr; }
    virtual CSpriteDefinition* AsSpriteDefinition() { return nullptr; }
};

// Character definitions (shapes, sprites, fonts, bitmaps, sounds ...).
class CCHARACTERDEF : public CRECORDHEADER, public CResource {
public:
    explicit CCHARACTERDEF(int32_t code = 0) : CRECORDHEADER(code) {}
    // Reads the 32-bit character id.
    ReadResult Read(CStream& stream) override;
    void Write(CRAMStream& stream) const override;
    int32_t GetRecordKind() const override { return kRecordCharacter; }
    // Answers both the record's and the resource's cast.
    CCHARACTERDEF* AsCharacterDef() override { return this; }

    virtual void Display(CCHARACTER* instance) { (void)instance; }
    virtual bool HitTest(float x, float y) {
        (void)x, (void)y;
        return false;
    }
    virtual bool GetBounds(CRect& rect) {
        rect = CRect{};
        return false;
    }
    virtual float GetHeight() { return 0.0f; }
    virtual float GetWidth() { return 0.0f; }
    virtual int32_t GetId() const { return m_id; }
    virtual void SetId(int32_t id) { m_id = id; }
    // A display character of this definition; the base makes a generic character.
    virtual CCHARACTER* CreateInstance(CCHARACTER* parent, int32_t id);
    virtual CCHARACTERDEF* AsShape() { return nullptr; }
    virtual void SetTextureOverride(uint32_t texture) { (void)texture; }

protected:
    // Reads the id and checks it against the range of the format.
    bool ReadId(CStream& stream);

private:
    int32_t m_id = -1;
};

// Writes a record as the readers expect it: its 32-bit tag code, then its body.
void WriteRecord(CRAMStream& stream, const CRECORDHEADER& record);

// A new record for a tag code of the main timeline, or null for a code this player refuses or
// does not read.
CRECORDHEADER* SwfTagFactory(int32_t code, CMovieDefinitionImpl* definition);
// The same for the records inside a sprite definition.
CRECORDHEADER* SpriteTagFactory(int32_t code);

}  // namespace vantalib
