#include "vantalib/movie/records.h"

#include "vantalib/characters/font.h"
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
    case kTagFrameLabel: return new CFrameLabel;
    default: return nullptr;
    }
}

}  // namespace

CRECORDHEADER* SwfTagFactory(int32_t code, CMovieDefinitionImpl* definition) {
    switch (code) {
    case kTagSetBackgroundColor: return new CSetBackgroundColor;
    case kTagProtect: return new CProtect;
    case kTagDefineSprite: return new CDefineSprite(definition);
    case kTagDefineFont2: return new CDefineFont(code, definition);
    case kTagExportAssets: return new CExportAssets(definition);
    case kTagImportAssets: return new CImportAssets;
    case kTagEnableDebugger:
    case kTagEnableDebugger2: return new CEnableDebugger(code);
    case kTagDoInitAction: return new CDoInitAction(definition);
    case kTagScriptLimits: return new CScriptLimits;
    case kTagSetTabIndex: return new CSetTabIndex;
    // Shapes, bitmaps, buttons, fonts of code 10, texts, edit texts, sounds and morph shapes are
    // read with their characters; until then they end the reading like a refused code.
    default: return TimelineRecord(code);
    }
}

// Sound-stream records also belong here once sounds are read.
CRECORDHEADER* SpriteTagFactory(int32_t code) { return code >= 1 && code <= 45 ? TimelineRecord(code) : nullptr; }

}  // namespace vantalib
