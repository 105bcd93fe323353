#include "vantalib/movie/records.h"

#include "vantalib/characters/bitmap.h"
#include "vantalib/characters/button.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/characters/font.h"
#include "vantalib/characters/morph_shape.h"
#include "vantalib/characters/shape.h"
#include "vantalib/characters/sound.h"
#include "vantalib/characters/text.h"
#include "vantalib/movie/action_tags.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/movie_definition.h"

namespace vantalib {

ReadResult CRECORDHEADER::Read(CStream& stream) {
    int32_t code = m_code;
    stream.ReadS32(code);
    m_code = code;
    return stream.HadShortRead() ? kReadDamaged : kReadOk;
}

void CRECORDHEADER::Write(CRAMStream& stream) const { stream.WriteS32(m_code); }

void WriteRecord(CRAMStream& stream, const CRECORDHEADER& record) {
    stream.WriteS32(record.GetCode());
    record.Write(stream);
}

bool CCHARACTERDEF::ReadId(CStream& stream) {
    int32_t id = m_id;
    stream.ReadS32(id);
    if (stream.HadShortRead()) return false;
    if (id < 0 || id > kMaxCharacterId) {
        stream.NoteDamage("a character id is outside 0..65535");
        return false;
    }
    m_id = id;
    return true;
}

ReadResult CCHARACTERDEF::Read(CStream& stream) { return ReadId(stream) ? kReadOk : kReadDamaged; }

void CCHARACTERDEF::Write(CRAMStream& stream) const { stream.WriteS32(m_id); }

CCHARACTER* CCHARACTERDEF::CreateInstance(CCHARACTER* parent, int32_t id) {
    return new CGENERICCHARACTER(this, parent, id);
}

namespace {

// The records both timelines keep.
CRECORDHEADER* TimelineRecord(int32_t code) {
    switch (code) {
    case kTagShowFrame: return new CShowFrame;
    case kTagPlaceObject:
    case kTagPlaceObject2: return new CPlaceObject(code);
    case kTagRemoveObject:
    case kTagRemoveObject2: return new CRemoveObject(code);
    case kTagDoAction: return new CDoAction;
    case kTagSoundStreamHead:
    case kTagSoundStreamHead2: return new CSoundStreamHead(code);
    case kTagSoundStreamBlock: return new CSoundStreamBlock;
    case kTagFrameLabel: return new CFrameLabel;
    default: return nullptr;
    }
}

}  // namespace

CRECORDHEADER* SwfTagFactory(int32_t code, CMovieDefinitionImpl* definition) {
    switch (code) {
    case kTagDefineShape:
    case kTagDefineShape2:
    case kTagDefineShape3: return new CDefineShape(code, definition);  // null when the shape pool is full
    case kTagDefineBits:
    case kTagJPEGTables:
    case kTagDefineBitsLossless:
    case kTagDefineBitsJPEG2:
    case kTagDefineBitsJPEG3:
    case kTagDefineBitsLossless2: return new CDefineBitmap(code);
    case kTagDefineButton:
    case kTagDefineButton2: return new CDefineButton(code, definition);
    case kTagSetBackgroundColor: return new CSetBackgroundColor;
    case kTagDefineFont:
    case kTagDefineFont2: return new CDefineFont(code, definition);
    case kTagDefineText:
    case kTagDefineText2: return new CDefineText(code, definition);
    case kTagDefineSound: return new CDefineSound;
    case kTagStartSound: return new CStartSound;
    case kTagProtect: return new CProtect;
    case kTagDefineEditText: return new CDefineEditText(definition);
    case kTagDefineSprite: return new CDefineSprite(definition);
    case kTagDefineMorphShape: return new CDefineMorphShape(definition);
    case kTagExportAssets: return new CExportAssets(definition);
    case kTagImportAssets: return new CImportAssets;
    case kTagEnableDebugger:
    case kTagEnableDebugger2: return new CEnableDebugger(code);
    case kTagDoInitAction: return new CDoInitAction(definition);
    case kTagScriptLimits: return new CScriptLimits;
    case kTagSetTabIndex: return new CSetTabIndex;
    default: return TimelineRecord(code);
    }
}

// Start-sound records are not accepted inside sprites.
CRECORDHEADER* SpriteTagFactory(int32_t code) { return code >= 1 && code <= 45 ? TimelineRecord(code) : nullptr; }

}  // namespace vantalib
