#include "vantalib/movie/movie_definition.h"

#include "app/core/console.h"
#include "vantalib/characters/font.h"
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"

#include <cmath>

namespace vantalib {

namespace {

int32_t g_movieVersion = 0;

// Emptied when the front end closes its movies (ClearRegisteredFonts), never at exit: by then the fonts' glyphs were
// made by renderers long gone.
CArray<CRef<CDefineFont>>& FontRegistry() {
    static auto* registry = new CArray<CRef<CDefineFont>>;
    return *registry;
}

const CFrameTagList& EmptyFrame() {
    static const CFrameTagList empty;
    return empty;
}

}  // namespace

// --- Timeline --------------------------------------------------------------------------------

void CTimeline::Clear() {
    for (CFrameTagList& frame : frames)
        for (CCONTROL* tag : frame) delete tag;
    frames.Free();
    labels.Clear();
}

const CFrameTagList& CTimeline::Frame(int32_t frame) const {
    const CFrameTagList* list = frames.At(frame);
    return list ? *list : EmptyFrame();
}

int32_t CTimeline::FindLabel(const CPooledString& name) const {
    CFrameLabel* label = nullptr;
    if (labels.Get(name, label)) return label->frameIndex;
    // A label preceded by "_level0." finds the label.
    if (name.Length() > 7) {
        CPooledString rest(name);
        rest.Keep(rest.Length() - 8, 8);
        if (labels.Get(rest, label)) return label->frameIndex;
    }
    return -1;
}

void CTimeline::AddFrameTag(CCONTROL* tag) {
    if (!tag) return;
    while (frames.Count() <= framesLoaded) frames.Append(CFrameTagList());
    frames[framesLoaded].Append(tag);
}

void CTimeline::AddLabel(CFrameLabel* label) {
    if (label) labels.Insert(label->name, label);
}

// --- Header ----------------------------------------------------------------------------------

ReadResult CMovieHeader::Read(CStream& stream) {
    ReadRect(stream, frame);
    stream.ReadFloat(frameRate);
    stream.ReadS32(frameCount);
    stream.ReadS32(version);
    stream.ReadS32(externalImageCount);
    stream.ReadS32(recordCount);
    if (stream.HadShortRead()) {
        stream.NoteDamage("the movie header is cut short");
        return kReadDamaged;
    }
    // The stage's size is taken in whole pixels (the frame in twips over 20): every corner a finite number within
    // kMaxFrameTwips, so that the size and the pointer's place on it fit their integers.
    for (float v : {frame.xmin, frame.ymin, frame.xmax, frame.ymax})
        if (!(v >= -kMaxFrameTwips && v <= kMaxFrameTwips)) {
            stream.NoteDamage("the frame rectangle is not finite or passes the largest stage");
            return kReadDamaged;
        }
    if (!(frameRate >= 0.0f && frameRate <= kMaxFrameRate)) {
        stream.NoteDamage("the frame rate is outside 0..256");
        return kReadDamaged;
    }
    if (frameCount < 0 || frameCount > kMaxFrameCount) {
        stream.NoteDamage("the frame count is outside 0..65535");
        return kReadDamaged;
    }
    if (externalImageCount < 0 || externalImageCount > kMaxExternalImages) {
        stream.NoteDamage("the external image count is outside 0..65535");
        return kReadDamaged;
    }
    // Every record is at least its tag code.
    if (recordCount < 0 || uint64_t(recordCount) * 4 > stream.Remaining()) {
        stream.NoteDamage("the record count is larger than the data");
        return kReadDamaged;
    }
    return kReadOk;
}

void CMovieHeader::Write(CRAMStream& stream) const {
    WriteRect(stream, frame);
    stream.WriteFloat(frameRate);
    stream.WriteS32(frameCount);
    stream.WriteS32(version);
    stream.WriteS32(externalImageCount);
    stream.WriteS32(recordCount);
}

// --- Reading records -------------------------------------------------------------------------

namespace {

// Reads records into a timeline: the main timeline when movie is given (definitions go to its
// dictionary), else a sprite's. checker is the definition whose dictionary place records must
// name characters of.
ReadResult ReadRecords(CStream& stream, int32_t recordCount, CTimeline& timeline, CMovieDefinitionSub& checker,
                       CMovieDefinitionImpl* movie) {
    CFrameTagList current;
    ReadResult result = kReadOk;
    for (int32_t r = 0; r < recordCount && result == kReadOk; ++r) {
        const uint32_t at = stream.GetPosition();
        int32_t code = 0;
        stream.ReadS32(code);
        if (stream.HadShortRead()) {
            stream.NoteDamage("a tag code runs past the end of the data");
            result = kReadDamaged;
            break;
        }
        CRECORDHEADER* record = movie ? SwfTagFactory(code, movie) : SpriteTagFactory(code);
        if (!record) {
            ConsolePrint("vantalib: tag %d at byte %u is not read by this player; the %s keeps the %d records before it\n",
                         code, at, movie ? "movie" : "sprite", r);
            result = kReadStopped;
            break;
        }
        const ReadResult read = record->Read(stream);
        if (read == kReadDamaged || stream.HadShortRead()) {
            stream.NoteDamage("a record runs past the end of the data");
            delete record;
            result = kReadDamaged;
            break;
        }
        CCHARACTERDEF* definition = record->AsCharacterDef();
        if (read == kReadStopped) {
            // A sprite keeps what it read (and has said where it stopped); any other record
            // is incomplete.
            if (!definition || !definition->AsSpriteDefinition()) {
                if (stream.GetStop())
                    ConsolePrint("vantalib: tag %d at byte %u is refused: %s; the %s keeps the %d records before it\n",
                                 code, at, stream.GetStop(), movie ? "movie" : "sprite", r);
                else
                    ConsolePrint("vantalib: tag %d at byte %u is not read by this player; the %s keeps the %d records before it\n",
                                 code, at, movie ? "movie" : "sprite", r);
                delete record;
                result = kReadStopped;
                break;
            }
            result = kReadStopped;
        }
        if (CCONTROL* control = record->AsControl()) {
            if (const char* fault = control->CheckAgainst(checker)) {
                stream.NoteDamage(fault);
                delete record;
                result = kReadDamaged;
                break;
            }
            if (control->IsDiscardedAfterRead()) {
                delete record;
                continue;
            }
            if (control->GetCode() == kTagShowFrame) {
                delete record;
                timeline.frames.Append(std::move(current));
                current = CFrameTagList();
                ++timeline.framesLoaded;
                continue;
            }
            current.Append(control);
            if (control->GetCode() == kTagFrameLabel) timeline.AddLabel(static_cast<CFrameLabel*>(control));
            continue;
        }
        if (!definition || !movie) {
            delete record;
            continue;
        }
        if (movie->GetDefinition(definition->GetId())) {
            stream.NoteDamage("a character id is defined twice");
            delete record;
            result = kReadDamaged;
            break;
        }
        if (record->GetCode() == kTagDefineFont2) {
            CDefineFont* font = definition->AsFont();
            if (CDefineFont* shared = FindRegisteredFont(font->flags, font->name)) {
                shared->SetId(font->GetId());
                delete record;
                definition = shared;
            } else {
                RegisterFont(font);
            }
        }
        switch (definition->GetRecordKind()) {
        case kRecordCharacter: movie->AddCharacter(definition); break;
        case kRecordBitmap: movie->AddBitmap(definition); break;
        case kRecordSound: movie->AddSound(definition); break;
        case kRecordFont: movie->AddFont(definition); break;
        default: {
            CRef<CCHARACTERDEF> drop(definition);
            break;
        }
        }
    }
    if (!current.Empty()) timeline.frames.Append(std::move(current));
    return result;
}

}  // namespace

int ReadMovie(CMovieDefinitionImpl* definition, CStream& stream) {
    if (!definition) return 0;
    CMovieHeader header;
    if (header.Read(stream) == kReadOk) {
        definition->SetHeader(header);
        g_movieVersion = header.version;
        if (CRenderer* renderer = GetCurrentRenderer()) renderer->SetExternalImageCount(header.externalImageCount);
        ReadRecords(stream, header.recordCount, definition->GetTimeline(), *definition, definition);
    }
    if (stream.GetDamage()) {
        ConsolePrint("vantalib: movie damaged at byte %u: %s\n", stream.GetDamagePosition(), stream.GetDamage());
        return 0;
    }
    return 1;
}

CMovieDefinitionImpl* CreateMovieDefinition(CStream& stream) {
    CRef<CMovieDefinitionImpl> definition(new CMovieDefinitionImpl);
    if (!ReadMovie(definition.Get(), stream)) return nullptr;
    CMovieDefinitionImpl* result = definition.Get();
    result->AddRef();  // the caller's reference
    return result;
}

int32_t GetMovieVersion() { return g_movieVersion; }

CDefineFont* FindRegisteredFont(uint8_t flags, const CPooledString& name) {
    for (const CRef<CDefineFont>& font : FontRegistry())
        if (font->flags == flags && font->name.Equals(name)) return font.Get();
    return nullptr;
}

void RegisterFont(CDefineFont* font) {
    if (font) FontRegistry().Append(CRef<CDefineFont>(font));
}

int32_t RegisteredFontCount() { return FontRegistry().Count(); }

void ClearRegisteredFonts() { FontRegistry().Free(); }

// --- Movie definition ------------------------------------------------------------------------

CMovieDefinitionImpl::~CMovieDefinitionImpl() {
    m_timeline.Clear();
    m_exports.Clear();
    m_imports.Free();
    m_importSources.Free();
}

void CMovieDefinitionImpl::SetHeader(const CMovieHeader& header) {
    m_frameRect = header.frame;
    m_frameRate = header.frameRate;
    m_timeline.frameCount = header.frameCount;
    m_timeline.framesLoaded = 0;
}

float CMovieDefinitionImpl::GetWidth() { return std::ceil(m_frameRect.Width() / 20.0f); }
float CMovieDefinitionImpl::GetHeight() { return std::ceil(m_frameRect.Height() / 20.0f); }
int32_t CMovieDefinitionImpl::GetVersion() { return g_movieVersion; }

CMovieRoot* CMovieDefinitionImpl::CreateInstance() {
    auto* root = new CMovieRoot(this);
    auto* sprite = new CSpriteInstance(this, root, nullptr, -1);
    sprite->SetName(CPooledString("_level0"));
    root->SetRootSprite(sprite);
    root->AddRef();  // the caller's reference
    return root;
}

CCHARACTERDEF* CMovieDefinitionImpl::Lookup(const CDictionary& dictionary, int32_t id) {
    const CRef<CCHARACTERDEF>* found = dictionary.Find(id);
    return found ? found->Get() : nullptr;
}

CCHARACTERDEF* CMovieDefinitionImpl::GetDefinition(int32_t id) {
    if (CCHARACTERDEF* d = GetCharacter(id)) return d;
    if (CCHARACTERDEF* d = GetBitmap(id)) return d;
    if (CCHARACTERDEF* d = GetFont(id)) return d;
    return GetSound(id);
}

CCHARACTERDEF* CMovieDefinitionImpl::FindExport(const CPooledString& name) {
    const CRef<CCHARACTERDEF>* found = m_exports.Find(name);
    return found ? found->Get() : nullptr;
}

void CMovieDefinitionImpl::AddCharacter(CCHARACTERDEF* d) {
    if (d) m_characters.Insert(d->GetId(), CRef<CCHARACTERDEF>(d));
}
void CMovieDefinitionImpl::AddFont(CCHARACTERDEF* d) {
    if (d) m_fonts.Insert(d->GetId(), CRef<CCHARACTERDEF>(d));
}
void CMovieDefinitionImpl::AddBitmap(CCHARACTERDEF* d) {
    if (d) m_bitmaps.Insert(d->GetId(), CRef<CCHARACTERDEF>(d));
}
void CMovieDefinitionImpl::AddSound(CCHARACTERDEF* d) {
    if (d) m_sounds.Insert(d->GetId(), CRef<CCHARACTERDEF>(d));
}

void CMovieDefinitionImpl::AddFrameTag(CCONTROL* tag) { m_timeline.AddFrameTag(tag); }
void CMovieDefinitionImpl::AddFrameLabel(CFrameLabel* label) { m_timeline.AddLabel(label); }

void CMovieDefinitionImpl::AddExport(const CPooledString& name, CCHARACTERDEF* definition) {
    if (definition && !m_exports.Contains(name)) m_exports.Insert(name, CRef<CCHARACTERDEF>(definition));
}

void CMovieDefinitionImpl::AddImportSource(CRefCount* object) { m_importSources.Append(CRef<CRefCount>(object)); }

CRefCount* CMovieDefinitionImpl::GetImportSource(int32_t index) {
    const CRef<CRefCount>* source = m_importSources.At(index);
    return source ? source->Get() : nullptr;
}

void CMovieDefinitionImpl::AddImport(const CPooledString& first, int32_t value, const CPooledString& second) {
    m_imports.Append(CImport{first, value, second});
}

// --- Sprite definition -----------------------------------------------------------------------

ReadResult CSpriteDefinition::Read(CStream& stream) {
    if (!ReadId(stream)) return kReadDamaged;
    stream.ReadS32(m_timeline.frameCount);
    if (stream.HadShortRead()) return kReadDamaged;
    if (m_timeline.frameCount < 0 || m_timeline.frameCount > kMaxFrameCount) {
        stream.NoteDamage("a sprite's frame count is outside 0..65535");
        return kReadDamaged;
    }
    // Every record is at least its tag code.
    uint32_t recordCount = 0;
    if (!ReadCount(stream, recordCount, 4, "a sprite's record count is larger than the data")) return kReadDamaged;
    m_timeline.framesLoaded = 0;
    const ReadResult result = ReadRecords(stream, int32_t(recordCount), m_timeline, *this, nullptr);
    if (result == kReadDamaged) return result;
    for (const CFrameTagList& frame : m_timeline.frames) {
        for (const CCONTROL* tag : frame) {
            const int32_t code = tag->GetCode();
            if (code != kTagPlaceObject && code != kTagPlaceObject2) continue;
            const auto* place = static_cast<const CPlaceObject*>(tag);
            CCHARACTERDEF* placed = (place->flags & CPlaceObject::kHasCharacter) ? GetCharacter(place->characterId) : nullptr;
            CSpriteDefinition* sprite = placed ? placed->AsSpriteDefinition() : nullptr;
            if (sprite && sprite->m_nesting + 1 > m_nesting) m_nesting = sprite->m_nesting + 1;
        }
    }
    if (m_nesting > kMaxSpriteNesting) {
        stream.NoteDamage("sprites nest deeper than 128 levels");
        return kReadDamaged;
    }
    ResolvePlacementTransforms(*this);
    return result;
}

void CSpriteDefinition::WriteHeader(CRAMStream& stream, int32_t id, int32_t frameCount, int32_t recordCount) {
    stream.WriteS32(id);
    stream.WriteS32(frameCount);
    stream.WriteS32(recordCount);
}

CCHARACTER* CSpriteDefinition::CreateInstance(CCHARACTER* parent, int32_t id) {
    CMovieRoot* root = parent ? parent->GetRoot() : nullptr;
    return new CSpriteInstance(this, root, parent, id);
}

int32_t CSpriteDefinition::GetVersion() { return g_movieVersion; }

CCHARACTERDEF* CSpriteDefinition::FindExport(const CPooledString& name) {
    return m_owner ? m_owner->FindExport(name) : nullptr;
}

void CSpriteDefinition::AddFrameTag(CCONTROL* tag) { m_timeline.AddFrameTag(tag); }
void CSpriteDefinition::AddFrameLabel(CFrameLabel* label) { m_timeline.AddLabel(label); }

CActionBuffer* CSpriteDefinition::TakePendingInitAction() {
    if (!m_pendingFlag) return nullptr;
    m_pendingFlag = false;
    return m_pendingInitAction;
}

void ResolvePlacementTransforms(CSpriteDefinition& sprite) {
    struct Transforms {
        CMatrix matrix;
        CCxform cxform;
    };
    // Keyed by depth; a depth not in the table has the identity transforms.
    CHashMap<int32_t, Transforms, IntKeyTraits> table;
    for (CFrameTagList& frame : sprite.GetTimeline().frames) {
        for (CCONTROL* tag : frame) {
            const int32_t code = tag->GetCode();
            if (code == kTagPlaceObject || code == kTagPlaceObject2) {
                auto* place = static_cast<CPlaceObject*>(tag);
                Transforms* t = table.Find(place->depth);
                if (!t) {
                    table.Insert(place->depth, Transforms{});
                    t = table.Find(place->depth);
                }
                if (place->flags & CPlaceObject::kHasMatrix) t->matrix = place->matrix;
                else place->matrix = t->matrix;
                if (place->flags & CPlaceObject::kHasCxform) t->cxform = place->cxform;
                else place->cxform = t->cxform;
            } else if (code == kTagRemoveObject || code == kTagRemoveObject2) {
                table.Erase(static_cast<CRemoveObject*>(tag)->depth);
            }
        }
    }
}

}  // namespace vantalib
