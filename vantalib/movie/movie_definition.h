#pragma once
// Movie definitions: the loaded, immutable content of a movie (dictionary, frames, labels,
// exports, stage and rate) and of its sprites, the reader of the compiled form, and the font
// registry shared by all movies.
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/records.h"
#include "vantalib/script/player_containers.h"
#include "vantalib/script/ref_count.h"
#include "vantalib/script/string_pool.h"

#include <cstdint>
#include <initializer_list>

namespace vantalib {

class CActionBuffer;
class CDefineFont;
class CMovieRoot;

using CFrameTagList = CArray<CCONTROL*>;
using CDictionary = CHashMap<int32_t, CRef<CCHARACTERDEF>, FixedKeyTraits<int32_t>>;
using CLabelTable = CHashMap<CPooledString, CFrameLabel*, PooledStringKeyTraits>;
using CExportTable = CHashMap<CPooledString, CRef<CCHARACTERDEF>, PooledStringKeyTraits>;

// Frames (owned control records per frame), labels, and the counts of a timeline.
struct CTimeline {
    CTimeline() = default;
    CTimeline(const CTimeline&) = delete;
    CTimeline& operator=(const CTimeline&) = delete;
    ~CTimeline() { Clear(); }
    void Clear();
    // A frame that the records never closed is an empty frame.
    const CFrameTagList& Frame(int32_t frame) const;
    int32_t FindLabel(const CPooledString& name) const;
    // Appends a tag to the frame being loaded.
    void AddFrameTag(CCONTROL* tag);
    void AddLabel(CFrameLabel* label);

    CArray<CFrameTagList> frames;
    CLabelTable labels;
    int32_t frameCount = 0;
    int32_t framesLoaded = 0;
};

// The header of the compiled form.
struct CMovieHeader {
    CRect frame;  // stage rectangle, twips
    float frameRate = 30.0f;
    int32_t frameCount = 0;
    int32_t version = 0;
    int32_t externalImageCount = 0;
    int32_t recordCount = 0;

    ReadResult Read(CStream& stream);
    void Write(CRAMStream& stream) const;
};

inline constexpr float kMaxFrameRate = 256.0f;
// The largest stage corner, in twips: 16384 pixels either side of the origin.
inline constexpr float kMaxFrameTwips = 16384.0f * 20.0f;
// Sprites placed in sprites: every level costs stack in each advance, display and goto.
inline constexpr int32_t kMaxSpriteNesting = 128;
inline constexpr int32_t kMaxExternalImages = 65535;

class CMovieDefinition : public virtual CRefCount {};

class CMovieDefinitionSub : public CMovieDefinition {
public:
    virtual float GetWidth() = 0;
    virtual float GetHeight() = 0;
    virtual int32_t GetFrameCount() = 0;
    virtual float GetFrameRate() = 0;
    // A new movie root with one reference for the caller; null for sprites.
    virtual CMovieRoot* CreateInstance() = 0;
    virtual int32_t GetVersion() = 0;
    virtual const CFrameTagList& GetFrameTags(int32_t frame) = 0;
    virtual CCHARACTERDEF* FindExport(const CPooledString& name) = 0;
    virtual CCHARACTERDEF* GetCharacter(int32_t id) = 0;
    // Characters, then bitmaps, then fonts, then sounds.
    virtual CCHARACTERDEF* GetDefinition(int32_t id) = 0;
    virtual int32_t FindFrameLabel(const CPooledString& name) = 0;
    virtual int32_t GetFramesLoaded() = 0;
    virtual void AddCharacter(CCHARACTERDEF* definition) { (void)definition; }
    virtual void AddFont(CCHARACTERDEF* definition) { (void)definition; }
    virtual CCHARACTERDEF* GetFont(int32_t id) = 0;
    virtual void AddFrameTag(CCONTROL* tag) = 0;
    virtual void AddFrameLabel(CFrameLabel* label) = 0;
    virtual CCHARACTERDEF* GetBitmap(int32_t id) = 0;
    virtual void AddBitmap(CCHARACTERDEF* definition) { (void)definition; }
    virtual CCHARACTERDEF* GetSound(int32_t id) = 0;
    virtual void AddSound(CCHARACTERDEF* definition) { (void)definition; }
    virtual void AddExport(const CPooledString& name, CCHARACTERDEF* definition) { (void)name, (void)definition; }
    virtual void AddImportSource(CRefCount* object) { (void)object; }
    virtual int32_t GetImportSourceCount() { return 0; }
    virtual CRefCount* GetImportSource(int32_t index) {
        (void)index;
        return nullptr;
    }
    virtual void AddImport(const CPooledString& first, int32_t value, const CPooledString& second) {
        (void)first, (void)value, (void)second;
    }
};

class CMovieDefinitionImpl : public CMovieDefinitionSub {
public:
    CMovieDefinitionImpl() = default;
    ~CMovieDefinitionImpl() override;

    float GetWidth() override;
    float GetHeight() override;
    int32_t GetFrameCount() override { return m_timeline.frameCount; }
    float GetFrameRate() override { return m_frameRate; }
    CMovieRoot* CreateInstance() override;
    int32_t GetVersion() override;
    const CFrameTagList& GetFrameTags(int32_t frame) override { return m_timeline.Frame(frame); }
    CCHARACTERDEF* FindExport(const CPooledString& name) override;
    CCHARACTERDEF* GetCharacter(int32_t id) override { return Lookup(m_characters, id); }
    CCHARACTERDEF* GetDefinition(int32_t id) override;
    int32_t FindFrameLabel(const CPooledString& name) override { return m_timeline.FindLabel(name); }
    int32_t GetFramesLoaded() override { return m_timeline.framesLoaded; }
    void AddCharacter(CCHARACTERDEF* definition) override;
    void AddFont(CCHARACTERDEF* definition) override;
    CCHARACTERDEF* GetFont(int32_t id) override { return Lookup(m_fonts, id); }
    void AddFrameTag(CCONTROL* tag) override;
    void AddFrameLabel(CFrameLabel* label) override;
    CCHARACTERDEF* GetBitmap(int32_t id) override { return Lookup(m_bitmaps, id); }
    void AddBitmap(CCHARACTERDEF* definition) override;
    CCHARACTERDEF* GetSound(int32_t id) override { return Lookup(m_sounds, id); }
    void AddSound(CCHARACTERDEF* definition) override;
    void AddExport(const CPooledString& name, CCHARACTERDEF* definition) override;
    void AddImportSource(CRefCount* object) override;
    int32_t GetImportSourceCount() override { return m_importSources.Count(); }
    CRefCount* GetImportSource(int32_t index) override;
    void AddImport(const CPooledString& first, int32_t value, const CPooledString& second) override;

    // Every definition of the dictionaries: characters, bitmaps, fonts, then sounds.
    template <typename F>
    void ForEachDefinition(F&& f) const {
        for (const CDictionary* d : {&m_characters, &m_bitmaps, &m_fonts, &m_sounds})
            d->ForEach([&](const int32_t&, const CRef<CCHARACTERDEF>& definition) { f(definition.Get()); });
    }
    const CRect& GetFrameRect() const { return m_frameRect; }
    int32_t GetMovieByteCount() const { return m_movieByteCount; }
    CTimeline& GetTimeline() { return m_timeline; }
    void SetHeader(const CMovieHeader& header);

private:
    struct CImport {
        CPooledString first;
        int32_t value = 0;
        CPooledString second;
    };
    static CCHARACTERDEF* Lookup(const CDictionary& dictionary, int32_t id);

    CDictionary m_characters;
    CDictionary m_fonts;
    CDictionary m_bitmaps;
    CDictionary m_sounds;
    CTimeline m_timeline;
    CArray<CImport> m_imports;
    CArray<CRef<CRefCount>> m_importSources;
    CRect m_frameRect;
    float m_frameRate = 30.0f;
    int32_t m_movieByteCount = 0;  // nothing sets it
    CExportTable m_exports;
};

// A sprite: frames and labels of its own, the dictionary of the movie it belongs to.
class CSpriteDefinition : public CMovieDefinitionSub, public CCHARACTERDEF {
public:
    explicit CSpriteDefinition(CMovieDefinitionImpl* owner) : CCHARACTERDEF(kTagDefineSprite), m_owner(owner) {}

    // Reads the sprite's id, frame count and records, then fills in the transforms that its
    // place and move records leave out.
    ReadResult Read(CStream& stream) override;
    // The fields before the records: id, frame count, record count.
    static void WriteHeader(CRAMStream& stream, int32_t id, int32_t frameCount, int32_t recordCount);
    CSpriteDefinition* AsSpriteDefinition() override { return this; }
    CCHARACTER* CreateInstance(CCHARACTER* parent, int32_t id) override;

    float GetWidth() override { return 1.0f; }
    float GetHeight() override { return 1.0f; }
    int32_t GetFrameCount() override { return m_timeline.frameCount; }
    float GetFrameRate() override { return m_owner ? m_owner->GetFrameRate() : 30.0f; }
    CMovieRoot* CreateInstance() override { return nullptr; }
    int32_t GetVersion() override;
    const CFrameTagList& GetFrameTags(int32_t frame) override { return m_timeline.Frame(frame); }
    CCHARACTERDEF* FindExport(const CPooledString& name) override;
    CCHARACTERDEF* GetCharacter(int32_t id) override { return m_owner ? m_owner->GetCharacter(id) : nullptr; }
    CCHARACTERDEF* GetDefinition(int32_t id) override { return m_owner ? m_owner->GetDefinition(id) : nullptr; }
    int32_t FindFrameLabel(const CPooledString& name) override { return m_timeline.FindLabel(name); }
    int32_t GetFramesLoaded() override { return m_timeline.framesLoaded; }
    CCHARACTERDEF* GetFont(int32_t id) override { return m_owner ? m_owner->GetFont(id) : nullptr; }
    void AddFrameTag(CCONTROL* tag) override;
    void AddFrameLabel(CFrameLabel* label) override;
    CCHARACTERDEF* GetBitmap(int32_t id) override { return m_owner ? m_owner->GetBitmap(id) : nullptr; }
    CCHARACTERDEF* GetSound(int32_t id) override { return m_owner ? m_owner->GetSound(id) : nullptr; }

    CTimeline& GetTimeline() { return m_timeline; }
    // The init actions the first instance with a parent runs once.
    void SetPendingInitAction(CActionBuffer* code) {
        m_pendingInitAction = code;
        m_pendingFlag = code != nullptr;
    }
    // Takes the pending code, clearing the flag; null when none is pending.
    CActionBuffer* TakePendingInitAction();
    // Levels of sprites this one holds, itself included.
    int32_t GetNesting() const { return m_nesting; }

private:
    CMovieDefinitionImpl* m_owner;  // not counted: the owner's dictionary holds this sprite
    CTimeline m_timeline;
    CActionBuffer* m_pendingInitAction = nullptr;
    bool m_pendingFlag = false;
    int32_t m_nesting = 1;
};

class CDefineSprite : public CSpriteDefinition {
public:
    using CSpriteDefinition::CSpriteDefinition;
};

// Fills every place and move record of a sprite with the full matrix and colour transform in
// effect at its depth.
void ResolvePlacementTransforms(CSpriteDefinition& sprite);

// Reads a compiled movie into the definition. A record this player does not read ends the
// reading: what came before is kept and the stop is reported; a damaged movie (a count, size,
// depth or id the data or the tables do not hold) fails with a message. 1 when the definition
// can be used, 0 when the movie is damaged.
int ReadMovie(CMovieDefinitionImpl* definition, CStream& stream);
// A new definition read from the stream, with one reference for the caller; null (and a message)
// for a damaged movie.
CMovieDefinitionImpl* CreateMovieDefinition(CStream& stream);

// The version of the movie read last; every definition answers it.
int32_t GetMovieVersion();

// Fonts with layout shared by all movies: a registered font with the same flags byte and name
// stands for a new one. The registry holds a reference on each font.
CDefineFont* FindRegisteredFont(uint8_t flags, const CPooledString& name);
void RegisterFont(CDefineFont* font);
int32_t RegisteredFontCount();
// Lets go of every registered font: the movies that shared them are closed and the renderer that made their glyph
// textures goes next (the front end's end); a later movie registers its own.
void ClearRegisteredFonts();

}  // namespace vantalib
