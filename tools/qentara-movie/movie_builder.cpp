#include "movie_builder.h"

#include "app/core/byte_io.h"
#include "tools/qentara-font/font_baker.h"
#include "vantalib/characters/bitmap.h"
#include "vantalib/characters/button.h"
#include "vantalib/characters/edit_text.h"
#include "vantalib/characters/font.h"
#include "vantalib/characters/morph_shape.h"
#include "vantalib/characters/shape.h"
#include "vantalib/characters/sound.h"
#include "vantalib/characters/text.h"
#include "vantalib/movie/action_tags.h"
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/records.h"
#include "vantalib/movie/stream.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <strings.h>

namespace qentara_movie {

using namespace vantalib;

namespace {

// A record with a body given as bytes.
class CRawRecord : public CRECORDHEADER {
public:
    CRawRecord(int32_t code, std::vector<uint8_t> body) : CRECORDHEADER(code), m_body(std::move(body)) {}
    void Write(CRAMStream& stream) const override {
        if (!m_body.empty()) stream.Write(m_body.data(), uint32_t(m_body.size()));
    }

private:
    std::vector<uint8_t> m_body;
};

struct Node {
    std::unique_ptr<CRECORDHEADER> record;
    bool sprite = false;
    int32_t spriteId = 0;
    int32_t spriteFrames = -1;
    std::vector<Node> children;
};

struct Timeline {
    std::vector<Node>* nodes;
    int32_t shows = 0;
    Node* sprite;  // null for the main timeline
};

// A shape body the statements after a shape, key or glyph fill in; its bounds and gradient matrices
// that the description leaves out are fitted to its vertices at the end.
struct Body {
    CSHAPE* shape = nullptr;
    CRect* bounds = nullptr;  // null: none to fit (keys, glyphs)
    bool boundsGiven = false;
    std::vector<CFILLSTYLEGRADIENT*> fitGradients;
};

class Parser {
public:
    explicit Parser(std::string baseDir) : m_baseDir(std::move(baseDir)) {}
    bool Run(const std::string& text, MovieBuild& out, std::string& error);

private:
    bool Fail(const std::string& message) {
        m_error = "line " + std::to_string(m_line) + ": " + message;
        return false;
    }
    bool Tokenise(const std::string& line);
    bool More() const { return m_at < m_tokens.size(); }
    bool Word(std::string& out) {
        if (!More()) return Fail("a value is missing");
        out = m_tokens[m_at++];
        return true;
    }
    // A word into a pooled string.
    bool Text(CPooledString& out) {
        std::string w;
        if (!Word(w)) return false;
        out.Assign(w.c_str(), int32_t(w.size()));
        return true;
    }
    bool Int(int32_t& out);
    bool Float(float& out);
    bool Hex(std::vector<uint8_t>& out);
    bool Statement(const std::string& keyword);
    bool CharacterStatement(const std::string& keyword, bool& handled);
    bool BodyStatement(const std::string& keyword);
    bool Fill(CSHAPE& shape);
    bool MorphFill();
    bool BakedFont(CDefineFont* font);
    bool TextRecord();
    bool EditText();
    bool ButtonState();
    bool Colour(CRGBA& out);
    bool Matrix(CMatrix& out);
    bool Rect(CRect& out);
    bool Id(int32_t& out);
    // Reads a file named relative to the description's folder.
    bool ReadFile(const std::string& name, std::vector<uint8_t>& out);
    // Appends an image to the movie data block; its index there.
    int32_t AddImage(std::vector<uint8_t> bytes) {
        m_images.push_back(std::move(bytes));
        return int32_t(m_images.size()) - 1;
    }
    void StartBody(CSHAPE* shape, CRect* bounds) {
        if (!shape->source) shape->source = new CShapeSource;
        m_bodies.push_back(Body{shape, bounds, false, {}});
    }
    void EndCharacter() {
        m_font = nullptr;
        m_text = nullptr;
        m_morph = nullptr;
        m_button = nullptr;
        m_bodyOpen = false;
    }
    void FitBodies();
    bool Place(const std::string& keyword);
    bool ClipAction();
    bool Assets(CArray<CAssetEntry>& entries);
    void Add(CRECORDHEADER* record) {
        Node n;
        n.record.reset(record);
        Current().nodes->push_back(std::move(n));
    }
    Timeline& Current() { return m_stack.back(); }
    void WriteNodes(CRAMStream& stream, const std::vector<Node>& nodes);

    std::vector<std::string> m_tokens;
    std::stringstream* m_lines = nullptr;
    size_t m_at = 0;
    int m_line = 0;
    std::string m_error;
    CMovieHeader m_header;
    bool m_haveHeader = false;
    int32_t m_headerFrames = -1;
    std::vector<Node> m_main;
    std::vector<Timeline> m_stack;
    CPlaceObject* m_lastPlace = nullptr;
    std::string m_baseDir;
    std::vector<std::vector<uint8_t>> m_images;
    std::vector<Body> m_bodies;
    bool m_bodyOpen = false;  // the last of m_bodies takes vertices, groups and fills
    std::map<int32_t, CDefineFont*> m_fonts;  // the fonts defined so far, for texts
    CDefineFont* m_font = nullptr;             // the font that takes glyph, texture and kerning lines
    CDefineText* m_text = nullptr;             // the text that takes record lines
    float m_textHeight = 0.0f;                 // the font and height its records run on
    CDefineFont* m_textFont = nullptr;
    CDefineMorphShape* m_morph = nullptr;      // the morph that takes mfill and key lines
    CDefineButton* m_button = nullptr;         // the button that takes state and condition lines
};

bool Parser::Tokenise(const std::string& line) {
    m_tokens.clear();
    m_at = 0;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(uint8_t(c))) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string word;
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i++];
            }
            if (i >= line.size()) return Fail("a string is not closed");
            ++i;
            m_tokens.push_back(word);
        } else {
            size_t j = i;
            while (j < line.size() && !std::isspace(uint8_t(line[j])) && line[j] != '#') ++j;
            m_tokens.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return true;
}

bool Parser::Int(int32_t& out) {
    std::string w;
    if (!Word(w)) return false;
    char* end = nullptr;
    const long long v = std::strtoll(w.c_str(), &end, 0);
    if (w.empty() || *end || v < INT32_MIN || v > UINT32_MAX) return Fail("\"" + w + "\" is not a whole number");
    out = int32_t(v);
    return true;
}

bool Parser::Float(float& out) {
    std::string w;
    if (!Word(w)) return false;
    char* end = nullptr;
    out = std::strtof(w.c_str(), &end);
    if (w.empty() || *end) return Fail("\"" + w + "\" is not a number");
    return true;
}

bool Parser::Hex(std::vector<uint8_t>& out) {
    if (More() && m_tokens[m_at] == "{") {
        if (m_at + 1 != m_tokens.size()) return Fail("a script block's \"{\" ends its line");
        m_at = m_tokens.size();
        std::string script, line;
        const int first = m_line;
        for (;;) {
            if (!std::getline(*m_lines, line)) {
                m_line = first;
                return Fail("a script block has no \"}\"");
            }
            ++m_line;
            const size_t b = line.find_first_not_of(" \t\r");
            if (b != std::string::npos && line[b] == '}' && line.find_first_not_of(" \t\r", b + 1) == std::string::npos)
                break;
            script += line + "\n";
        }
        std::string error;
        if (!AssembleActions(script, out, error)) return Fail("in the script from line " + std::to_string(first) + ", " + error);
        return true;
    }
    while (More()) {
        const std::string& w = m_tokens[m_at];
        if (w.size() % 2 != 0) return Fail("\"" + w + "\" is not a run of hexadecimal bytes");
        for (size_t k = 0; k < w.size(); k += 2) {
            char* end = nullptr;
            const std::string pair = w.substr(k, 2);
            const long v = std::strtol(pair.c_str(), &end, 16);
            if (*end) return Fail("\"" + w + "\" is not a run of hexadecimal bytes");
            out.push_back(uint8_t(v));
        }
        ++m_at;
    }
    return true;
}

// Event names with or without their "on", any letter case.
bool EventFlag(std::string name, uint32_t& flag) {
    static const char* const kNames[18] = {"load",     "enterframe", "unload",   "mousemove",      "mousedown",
                                           "mouseup",  "keydown",    "keyup",    "data",           "initialize",
                                           "press",    "release",    "releaseoutside", "rollover", "rollout",
                                           "dragover", "dragout",    "keypress"};
    for (char& c : name) c = char(std::tolower(uint8_t(c)));
    if (name.rfind("on", 0) == 0) name = name.substr(2);
    std::string flat;
    for (char c : name)
        if (c != '_') flat += c;
    for (int bit = 0; bit < 18; ++bit) {
        if (flat == kNames[bit]) {
            flag = 1u << bit;
            return true;
        }
    }
    return false;
}

bool Parser::Place(const std::string& keyword) {
    auto* place = new CPlaceObject(kTagPlaceObject2);
    Add(place);
    m_lastPlace = place;
    if (keyword != "move") {
        if (!Int(place->characterId)) return false;
        place->flags |= CPlaceObject::kHasCharacter;
    }
    if (keyword != "place") place->flags |= CPlaceObject::kMove;
    std::string w;
    if (!Word(w) || w != "depth") return Fail("\"depth D\" is expected after " + keyword);
    if (!Int(place->depth)) return false;
    while (More()) {
        if (!Word(w)) return false;
        if (w == "name") {
            if (!Text(place->name)) return false;
            place->flags |= CPlaceObject::kHasName;
        } else if (w == "at") {
            float x, y;
            if (!Float(x) || !Float(y)) return false;
            place->matrix.tx = x * 20.0f;
            place->matrix.ty = y * 20.0f;
            place->flags |= CPlaceObject::kHasMatrix;
        } else if (w == "scale") {
            if (!Float(place->matrix.a) || !Float(place->matrix.d)) return false;
            place->flags |= CPlaceObject::kHasMatrix;
        } else if (w == "matrix") {
            CMatrix& m = place->matrix;
            for (float* v : {&m.a, &m.b, &m.tx, &m.c, &m.d, &m.ty})
                if (!Float(*v)) return false;
            place->flags |= CPlaceObject::kHasMatrix;
        } else if (w == "cxform") {
            CCxform& c = place->cxform;
            for (float* v : {&c.rm, &c.ra, &c.gm, &c.ga, &c.bm, &c.ba, &c.am, &c.aa})
                if (!Float(*v)) return false;
            place->flags |= CPlaceObject::kHasCxform;
        } else if (w == "alpha") {
            if (!Float(place->cxform.am)) return false;
            place->flags |= CPlaceObject::kHasCxform;
        } else if (w == "ratio") {
            if (!Int(place->ratio)) return false;
            place->flags |= CPlaceObject::kHasRatio;
        } else if (w == "clip") {
            if (!Int(place->clipDepth)) return false;
            place->flags |= CPlaceObject::kHasClipDepth;
        } else if (w == "code") {
            int32_t code = 0;
            if (!Int(code)) return false;
            if (code != kTagPlaceObject && code != kTagPlaceObject2) return Fail("a placement's code is 4 or 26");
            place->SetCode(code);
        } else {
            return Fail("\"" + w + "\" is not an option of " + keyword);
        }
    }
    place->kind = CPlaceObject::KindOfFlags(place->flags);
    return true;
}

bool Parser::ClipAction() {
    if (!m_lastPlace) return Fail("\"on\" follows a place, move or replace");
    std::string events;
    if (!Word(events)) return false;
    uint32_t flags = 0;
    std::stringstream list(events);
    std::string one;
    while (std::getline(list, one, ',')) {
        uint32_t flag = 0;
        if (!EventFlag(one, flag)) return Fail("\"" + one + "\" is not a clip event");
        flags |= flag;
    }
    int32_t key = 0;
    if (More() && m_tokens[m_at] == "key") {
        ++m_at;
        if (!Int(key)) return false;
    }
    std::vector<uint8_t> code;
    if (!Hex(code)) return false;
    m_lastPlace->clipActions.Add(flags, uint8_t(key), code.data(), int32_t(code.size()));
    m_lastPlace->flags |= CPlaceObject::kHasClipActions;
    return true;
}

bool Parser::Assets(CArray<CAssetEntry>& entries) {
    while (More()) {
        CAssetEntry e;
        if (!Int(e.characterId) || !Text(e.name)) return false;
        entries.Append(e);
    }
    return true;
}

// --- Characters ------------------------------------------------------------------------------

bool Parser::Id(int32_t& out) { return Int(out); }

bool Parser::Colour(CRGBA& out) {
    int32_t c[4];
    for (int32_t& v : c)
        if (!Int(v)) return false;
    out = CRGBA{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    return true;
}

bool Parser::Matrix(CMatrix& m) {
    for (float* v : {&m.a, &m.b, &m.tx, &m.c, &m.d, &m.ty})
        if (!Float(*v)) return false;
    return true;
}

bool Parser::Rect(CRect& r) { return Float(r.xmin) && Float(r.ymin) && Float(r.xmax) && Float(r.ymax); }

bool Parser::ReadFile(const std::string& name, std::vector<uint8_t>& out) {
    const std::string path = !name.empty() && name[0] == '/' ? name : m_baseDir + "/" + name;
    std::ifstream f(path, std::ios::binary);
    if (!f) return Fail("cannot read \"" + path + "\"");
    out.assign(std::istreambuf_iterator<char>(f), {});
    return true;
}

namespace {

// A 32-bit uncompressed TGA of one row: the ramp from one colour to another.
std::vector<uint8_t> GradientRamp(const CRGBA& from, const CRGBA& to) {
    constexpr int kWidth = 64;
    ByteWriter w;
    for (int v : {0, 0, 2, 0, 0, 0, 0, 0}) w.U8(uint8_t(v));
    w.U16(0);
    w.U16(0);
    w.U16(kWidth);
    w.U16(1);
    w.U8(32);
    w.U8(0x28);
    for (int x = 0; x < kWidth; ++x) {
        auto mix = [x](uint8_t a, uint8_t b) { return uint8_t(a + (int(b) - int(a)) * x / (kWidth - 1)); };
        w.U8(mix(from.b, to.b));
        w.U8(mix(from.g, to.g));
        w.U8(mix(from.r, to.r));
        w.U8(mix(from.a, to.a));
    }
    return w.Bytes();
}

CBITMAPINFO* NewInfo(int32_t index, int32_t width, int32_t height) {
    auto* info = new CBITMAPINFO;
    info->textureIndex = index;
    info->width = uint16_t(width);
    info->height = uint16_t(height);
    return info;
}

// Flag words by name ("up,over,down,hit") or as a number.
bool StateFlags(const std::string& word, uint8_t& out) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 0);
    if (!word.empty() && !*end) {
        out = uint8_t(v);
        return true;
    }
    out = 0;
    std::stringstream list(word);
    std::string one;
    while (std::getline(list, one, ',')) {
        if (one == "up") out |= CButtonRecord::kUp;
        else if (one == "over") out |= CButtonRecord::kOver;
        else if (one == "down") out |= CButtonRecord::kDown;
        else if (one == "hit") out |= CButtonRecord::kHitTest;
        else return false;
    }
    return true;
}

}  // namespace

bool Parser::Fill(CSHAPE& shape) {
    std::string kind;
    if (!Word(kind)) return false;
    if (kind == "type") {
        // Any type byte, known or not, with no body: the player's tests of unknown types.
        int32_t type = 0;
        if (!Int(type)) return false;
        auto* fill = new CFILLSTYLECOLOR;
        fill->type = uint8_t(type);
        shape.fillStyles.Append(fill);
        return true;
    }
    if (kind == "solid") {
        auto* fill = new CFILLSTYLECOLOR;
        shape.fillStyles.Append(fill);
        return Colour(fill->colour);
    }
    if (kind == "gradient") {
        auto* fill = new CFILLSTYLEGRADIENT;
        shape.fillStyles.Append(fill);
        bool matrixGiven = false;
        if (More() && m_tokens[m_at] == "texture") {
            ++m_at;
            int32_t t = 0, w = 0, h = 0;
            if (!Int(t) || !Int(w) || !Int(h)) return false;
            fill->bitmap = NewInfo(t, w, h);
        } else {
            CRGBA from, to;
            if (!Colour(from) || !Colour(to)) return false;
            fill->bitmap = NewInfo(AddImage(GradientRamp(from, to)), 64, 1);
        }
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t type = 0;
            if (w == "matrix" && Matrix(fill->matrix)) matrixGiven = true;
            else if (w == "type" && Int(type) && IsGradientFillType(uint8_t(type))) fill->type = uint8_t(type);
            else return Fail("fill gradient (R G B A R G B A | texture T W H) [matrix ...] [type 0x10|0x12]");
        }
        if (!matrixGiven) m_bodies.back().fitGradients.push_back(fill);
        return true;
    }
    if (kind == "bitmap") {
        auto* fill = new CFILLSTYLEBITMAP;
        shape.fillStyles.Append(fill);
        if (!Int(fill->bitmapId)) return false;
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t type = 0;
            if (w == "matrix" && Matrix(fill->matrix)) continue;
            if (w == "type" && Int(type) && IsBitmapFillType(uint8_t(type))) fill->type = uint8_t(type);
            else return Fail("fill bitmap ID [type 0x40..0x43] [matrix ...]");
        }
        return true;
    }
    return Fail("fill solid|gradient|bitmap|type");
}

bool Parser::BodyStatement(const std::string& k) {
    Body& body = m_bodies.back();
    CShapeSource& source = *body.shape->source;
    if (k == "vertices") {
        while (More()) {
            float v = 0;
            if (!Float(v)) return false;
            source.vertices.Append(v);
        }
        if (source.vertices.Count() % 2 != 0) return Fail("vertices come in x y pairs");
        return true;
    }
    if (k == "group") {
        // group FILL INDEX... [lines INTEGER...]: the line part is written as it stands.
        int32_t fill = 0;
        if (!Int(fill)) return false;
        CArray<int32_t> indices, lines;
        bool inLines = false;
        while (More()) {
            if (m_tokens[m_at] == "lines" && !inLines) {
                ++m_at;
                inLines = true;
                continue;
            }
            int32_t v = 0;
            if (!Int(v)) return false;
            (inLines ? lines : indices).Append(v);
        }
        CArray<int32_t> group;
        group.Append(fill);
        group.Append(indices.Count());
        for (int32_t v : indices) group.Append(v);
        for (int32_t v : lines) group.Append(v);
        source.groups.Append(std::move(group));
        return true;
    }
    return Fill(*body.shape);
}

bool Parser::MorphFill() {
    std::string kind;
    if (!Word(kind)) return false;
    CArray<CMORPHFILLSTYLE*>& fills = m_morph->morphFills.fills;
    if (kind == "solid") {
        auto* fill = new CMORPHFILLSTYLECOLOR;
        fills.Append(fill);
        return Colour(fill->start) && Colour(fill->end);
    }
    if (kind == "type") {
        int32_t type = 0;
        if (!Int(type)) return false;
        auto* fill = new CMORPHFILLSTYLECOLOR;
        fill->type = uint8_t(type);
        fills.Append(fill);
        return true;
    }
    if (kind != "gradient" && kind != "bitmap") return Fail("mfill solid|gradient|bitmap|type");
    CMORPHFILLSTYLEGRADIENT* gradient = nullptr;
    CMORPHFILLSTYLEBITMAP* bitmap = nullptr;
    if (kind == "gradient") fills.Append(gradient = new CMORPHFILLSTYLEGRADIENT);
    else fills.Append(bitmap = new CMORPHFILLSTYLEBITMAP);
    if (bitmap && !Int(bitmap->bitmapId)) return false;
    CMatrix& start = gradient ? gradient->startMatrix : bitmap->startMatrix;
    CMatrix& end = gradient ? gradient->endMatrix : bitmap->endMatrix;
    while (More()) {
        std::string w;
        if (!Word(w)) return false;
        int32_t type = 0, t = 0, width = 0, height = 0;
        if (w == "start" && Matrix(start)) continue;
        if (w == "end" && Matrix(end)) continue;
        if (w == "texture" && gradient && Int(t) && Int(width) && Int(height)) {
            gradient->textures.Append(CRef<CBITMAPINFO>(NewInfo(t, width, height)));
            continue;
        }
        if (w == "type" && Int(type)) {
            (gradient ? static_cast<CMORPHFILLSTYLE*>(gradient) : bitmap)->type = uint8_t(type);
            continue;
        }
        return Fail("mfill gradient|bitmap ID [start ...] [end ...] [texture T W H ...] [type T]");
    }
    return true;
}

bool Parser::BakedFont(CDefineFont* font) {
    std::string path, characters;
    int32_t pixels = 0;
    if (!Word(path) || !Int(pixels) || !Word(characters)) return false;
    std::vector<uint8_t> ttf;
    if (!ReadFile(path, ttf)) return false;
    ::BakedFont baked;
    std::string error;
    if (!BakeTrueTypeFont(ttf, pixels, baked, error)) return Fail(path + ": " + error);
    int32_t firstPage = -1;
    for (std::vector<uint8_t>& page : baked.pages) {
        const int32_t index = AddImage(std::move(page));
        if (firstPage < 0) firstPage = index;
    }
    // One font unit: 1/1024 of the baked line (ascent and descent), in virtual units of half a pixel.
    float lineUnits = 0.0f, ascentUnits = 0.0f;
    for (const BakedGlyph& g : baked.glyphs)
        if (g.width > 0.0f) {
            lineUnits = float(g.glyphHeight);
            ascentUnits = float(g.ascent);
            break;
        }
    if (lineUnits <= 0.0f) return Fail(path + ": the font has no glyph to bake");
    const float k = 1024.0f / lineUnits;
    font->flags |= CDefineFont::kHasLayout;
    font->ascent = ascentUnits * k;
    font->descent = 1024.0f - font->ascent;
    font->leading = 0.0f;
    std::set<uint32_t> codes;
    for (char c : characters) codes.insert(uint8_t(c));
    for (uint32_t c : codes) {
        if (c < 32) return Fail("a baked font's characters are 32..255");
        const BakedGlyph none{};
        const BakedGlyph& g = c >= 33 && c - 33 < baked.glyphs.size() ? baked.glyphs[c - 33] : none;
        auto* glyph = new CDefineShape(kTagDefineShape2);
        if (!glyph) return Fail("the shape pool has no room");
        font->AddGlyph(glyph);
        glyph->shape.source = new CShapeSource;
        const bool drawn = g.width > 0.0f;
        const float advance = float(c == 32 ? baked.spaceAdvance : g.advance) * k;
        CRef<CTextureGlyph> texture(new CTextureGlyph);
        if (drawn) {
            // A quad from the pen over the line, one strip; the glyph fill draws it.
            CShapeSource& q = *glyph->shape.source;
            for (float v : {0.0f, -font->ascent, advance, -font->ascent, 0.0f, font->descent, advance, font->descent})
                q.vertices.Append(v);
            CArray<int32_t> group;
            for (int32_t v : {0, 4, 0, 1, 2, 3}) group.Append(v);
            q.groups.Append(std::move(group));
            auto* white = new CFILLSTYLECOLOR;
            white->colour = CRGBA{255, 255, 255, 255};
            glyph->shape.fillStyles.Append(white);
            // The rectangle the text renderer maps the quad through onto the glyph's cell of its page
            // (texture space 0..1 across the page).
            const float gw = advance, gh = 1024.0f;
            texture->bitmap = NewInfo(firstPage + g.page, baked.pageWidth, baked.pageHeight);
            texture->textureRect.xmin = -g.u * gw / g.width;
            texture->textureRect.xmax = texture->textureRect.xmin + 32.0f * gw / g.width;
            texture->textureRect.ymin = -g.v * gh / g.height - font->ascent;
            texture->textureRect.ymax = texture->textureRect.ymin + 32.0f * gh / g.height;
        }
        font->textureGlyphs.Append(texture);
        font->codes.Append(uint16_t(c));
        font->advances.Append(advance);
        font->glyphBounds.Append(CRect{0.0f, -font->ascent, advance, font->descent});
        if (c >= 33)
            for (const auto& [next, adjust] : g.kerning)
                if (codes.count(next)) font->kerning.Append(CKERNINGRECORD(float(adjust) * k, int32_t(c), int32_t(next)));
    }
    font->BuildTables();
    return true;
}

bool Parser::TextRecord() {
    m_text->records.Append(CTextRecord());
    CTextRecord& r = m_text->records.Last();
    std::string literal;
    bool haveLiteral = false;
    while (More()) {
        std::string w;
        if (!Word(w)) return false;
        if (w == "font") {
            if (!Int(r.fontId) || !Float(r.height)) return false;
            r.flags |= CTextRecord::kHasFont;
            auto found = m_fonts.find(r.fontId);
            m_textFont = found != m_fonts.end() ? found->second : nullptr;
            m_textHeight = r.height;
        } else if (w == "colour") {
            if (!Colour(r.colour)) return false;
            r.flags |= CTextRecord::kHasColour;
        } else if (w == "x") {
            if (!Float(r.x)) return false;
            r.flags |= CTextRecord::kHasX;
        } else if (w == "y") {
            if (!Float(r.y)) return false;
            r.flags |= CTextRecord::kHasY;
        } else if (w == "glyphs") {
            while (More()) {
                std::string pair;
                if (!Word(pair)) return false;
                CGlyphEntry e;
                char* end = nullptr;
                e.index = int32_t(std::strtol(pair.c_str(), &end, 10));
                if (*end != ':') return Fail("glyphs are INDEX:ADVANCE");
                e.advance = std::strtof(end + 1, &end);
                if (*end) return Fail("glyphs are INDEX:ADVANCE");
                r.glyphs.Append(e);
            }
        } else {
            literal = w;
            haveLiteral = true;
        }
    }
    if (!haveLiteral) return true;
    if (!m_textFont) return Fail("a text's characters need a font defined before it");
    m_textFont->BuildTables();
    const float scale = m_textHeight / 1024.0f;
    for (size_t i = 0; i < literal.size(); ++i) {
        const int32_t c = uint8_t(literal[i]);
        const int32_t index = m_textFont->GetGlyphIndex(c);
        float advance = m_textFont->GetAdvance(index);
        if (i + 1 < literal.size()) advance += m_textFont->GetKerning(c, uint8_t(literal[i + 1]));
        r.glyphs.Append(CGlyphEntry{index, advance * scale});
    }
    if (r.glyphs.Count() > 255) return Fail("a text record holds at most 255 glyphs");
    return true;
}

bool Parser::EditText() {
    auto* field = new CDefineEditText;
    Add(field);
    int32_t id = 0;
    if (!Id(id)) return false;
    field->SetId(id);
    while (More()) {
        std::string w;
        if (!Word(w)) return false;
        int32_t v = 0;
        if (w == "bounds") {
            if (!Rect(field->bounds)) return false;
        } else if (w == "font") {
            if (!Int(field->fontId) || !Float(field->fontHeight)) return false;
            field->flags |= CDefineEditText::kHasFont;
        } else if (w == "colour") {
            if (!Colour(field->colour)) return false;
            field->flags |= CDefineEditText::kHasColour;
        } else if (w == "max") {
            if (!Int(v)) return false;
            field->maxLength = uint16_t(v);
            field->flags |= CDefineEditText::kHasMaxLength;
        } else if (w == "align") {
            if (!Int(v)) return false;
            field->alignment = uint8_t(v);
            field->flags |= CDefineEditText::kHasLayout;
        } else if (w == "margins") {
            if (!Float(field->leftMargin) || !Float(field->rightMargin) || !Float(field->indent) ||
                !Float(field->leading))
                return false;
            field->flags |= CDefineEditText::kHasLayout;
        } else if (w == "text") {
            if (!Text(field->initialText)) return false;
            field->flags |= CDefineEditText::kHasText;
        } else if (w == "var") {
            if (!Text(field->variableName)) return false;
        } else if (w == "flags") {
            if (!Int(v)) return false;
            field->flags |= uint16_t(v);
        } else {
            return Fail("\"" + w + "\" is not an option of edittext");
        }
    }
    return true;
}

bool Parser::ButtonState() {
    CButtonRecord r;
    std::string flags;
    if (!Word(flags)) return false;
    if (!StateFlags(flags, r.stateFlags)) return Fail("button states are up,over,down,hit or a number");
    if (!Int(r.characterId)) return false;
    while (More()) {
        std::string w;
        if (!Word(w)) return false;
        if (w == "depth") {
            if (!Int(r.depth)) return false;
        } else if (w == "at") {
            float x = 0, y = 0;
            if (!Float(x) || !Float(y)) return false;
            r.matrix.tx = x * 20.0f;
            r.matrix.ty = y * 20.0f;
        } else if (w == "matrix") {
            if (!Matrix(r.matrix)) return false;
        } else if (w == "cxform") {
            CCxform& c = r.cxform;
            for (float* v : {&c.rm, &c.ra, &c.gm, &c.ga, &c.bm, &c.ba, &c.am, &c.aa})
                if (!Float(*v)) return false;
            r.stateFlags |= CButtonRecord::kHasCxform;
        } else {
            return Fail("\"" + w + "\" is not an option of a button state");
        }
    }
    m_button->records.Append(r);
    return true;
}

bool Parser::CharacterStatement(const std::string& k, bool& handled) {
    handled = true;
    // Lines that fill in the character defined last.
    if (m_bodyOpen && (k == "vertices" || k == "group" || k == "fill")) return BodyStatement(k);
    if (m_morph && k == "mfill") return MorphFill();
    if (m_morph && k == "mline") {
        CMORPHLINESTYLE line;
        int32_t sw = 0, ew = 0;
        if (!Int(sw) || !Int(ew) || !Colour(line.startColour) || !Colour(line.endColour)) return false;
        line.startWidth = uint16_t(sw);
        line.endWidth = uint16_t(ew);
        m_morph->morphLines.styles.Append(line);
        return true;
    }
    if (m_morph && k == "key") {
        int32_t ratio = 0;
        if (!Int(ratio)) return false;
        auto* shape = new CSHAPE;
        m_morph->keys.Append(CDefineMorphShape::Key{ratio, m_morph->keyShapes.Count()});
        m_morph->keyShapes.Append(shape);
        StartBody(shape, nullptr);
        m_bodyOpen = true;
        return true;
    }
    if (m_font && k == "glyph") {
        int32_t code = 0;
        float advance = 0;
        if (!Int(code) || !Float(advance)) return false;
        auto* glyph = new CDefineShape(m_font->GetCode() == kTagDefineFont ? kTagDefineShape : kTagDefineShape2);
        if (!glyph) return Fail("the shape pool has no room");
        m_font->AddGlyph(glyph);
        m_font->codes.Append(uint16_t(code));
        m_font->advances.Append(advance);
        m_font->glyphBounds.Append(CRect{0.0f, -m_font->ascent, advance, m_font->descent});
        StartBody(&glyph->shape, nullptr);
        m_bodyOpen = true;
        return true;
    }
    if (m_font && k == "texture") {
        // The texture glyph of the last glyph: texture T W H and/or rect X0 Y0 X1 Y1.
        CRef<CTextureGlyph> texture(new CTextureGlyph);
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t t = 0, width = 0, height = 0;
            if (w == "bitmap" && Int(t) && Int(width) && Int(height)) texture->bitmap = NewInfo(t, width, height);
            else if (w == "rect" && Rect(texture->textureRect)) continue;
            else return Fail("texture [bitmap T W H] [rect X0 Y0 X1 Y1]");
        }
        while (m_font->textureGlyphs.Count() + 1 < m_font->glyphs.Count())
            m_font->textureGlyphs.Append(CRef<CTextureGlyph>(new CTextureGlyph));
        m_font->textureGlyphs.Append(texture);
        return true;
    }
    if (m_font && k == "kerning") {
        int32_t a = 0, b = 0;
        float adjust = 0;
        if (!Int(a) || !Int(b) || !Float(adjust)) return false;
        m_font->kerning.Append(CKERNINGRECORD(adjust, a, b));
        return true;
    }
    if (m_text && k == "record") return TextRecord();
    if (m_button && k == "state") return ButtonState();
    if (m_button && k == "condition") {
        auto* action = new CButtonAction;
        m_button->actions.Append(action);
        int32_t bits = 0;
        std::vector<uint8_t> code;
        if (!Int(bits) || !Hex(code)) return false;
        action->conditions = uint16_t(bits);
        for (uint8_t b : code) action->buffer.GetCode().Append(b);
        return true;
    }

    // Definitions: each one takes the lines after it.
    static const char* const kDefinitions[] = {"bitmap", "shape", "morph", "font", "text", "edittext",
                                               "button", "sound", "startsound", "streamhead", "streamblock"};
    if (std::find(std::begin(kDefinitions), std::end(kDefinitions), k) == std::end(kDefinitions)) {
        handled = false;
        return true;
    }
    EndCharacter();
    m_lastPlace = nullptr;
    int32_t code = 0;
    auto codeOption = [&](int32_t& out) {
        if (More() && m_tokens[m_at] == "code") {
            ++m_at;
            return Int(out);
        }
        return true;
    };
    if (k == "bitmap") {
        int32_t id = 0;
        if (!Id(id)) return false;
        code = kTagDefineBitsLossless;
        if (!codeOption(code)) return false;
        auto* bitmap = new CDefineBitmap(code);
        Add(bitmap);
        bitmap->SetId(id);
        if (code == kTagJPEGTables) return true;
        bitmap->bitmap = NewInfo(0, 0, 0);
        std::string w;
        if (More() && !Word(w)) return false;
        if (w == "image") {
            std::string file;
            std::vector<uint8_t> tga;
            if (!Word(file) || !ReadFile(file, tga)) return false;
            ByteReader reader(tga.data(), tga.size());
            uint16_t width = 0, height = 0;
            reader.Seek(12);
            if (!reader.U16(width) || !reader.U16(height)) return Fail("\"" + file + "\" is not a TGA image");
            bitmap->bitmap = NewInfo(AddImage(std::move(tga)), width, height);
        } else if (w == "texture") {
            int32_t t = 0, width = 0, height = 0;
            if (!Int(t) || !Int(width) || !Int(height)) return false;
            bitmap->bitmap = NewInfo(t, width, height);
        } else if (!w.empty()) {
            return Fail("bitmap ID [code C] [image FILE.tga | texture T W H]");
        }
        return true;
    }
    if (k == "shape") {
        int32_t id = 0;
        if (!Id(id)) return false;
        code = kTagDefineShape;
        if (!codeOption(code)) return false;
        auto* shape = new CDefineShape(code);
        if (!shape) return Fail("the shape pool has no room");
        Add(shape);
        shape->SetId(id);
        StartBody(&shape->shape, &shape->bounds);
        m_bodyOpen = true;
        if (More()) {
            std::string w;
            if (!Word(w) || w != "bounds" || !Rect(shape->bounds)) return Fail("shape ID [code C] [bounds X0 Y0 X1 Y1]");
            m_bodies.back().boundsGiven = true;
        }
        return true;
    }
    if (k == "morph") {
        auto* morph = new CDefineMorphShape;
        Add(morph);
        int32_t id = 0;
        if (!Id(id)) return false;
        morph->SetId(id);
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            if (w == "start" && Rect(morph->startBounds)) continue;
            if (w == "end" && Rect(morph->endBounds)) continue;
            return Fail("morph ID [start X0 Y0 X1 Y1] [end X0 Y0 X1 Y1]");
        }
        m_morph = morph;
        return true;
    }
    if (k == "font") {
        int32_t id = 0;
        CPooledString name;
        if (!Id(id) || !Text(name)) return false;
        code = kTagDefineFont2;
        if (!codeOption(code)) return false;
        auto* font = new CDefineFont(code, nullptr);
        Add(font);
        font->SetId(id);
        font->name = name;
        m_fonts[id] = font;
        m_font = font;
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t flags = 0;
            if (w == "flags" && Int(flags)) {
                font->flags = uint8_t(flags | (font->flags & CDefineFont::kHasLayout));
            } else if (w == "layout" && Float(font->ascent) && Float(font->descent) && Float(font->leading)) {
                font->flags |= CDefineFont::kHasLayout;
            } else if (w == "bake") {
                if (!BakedFont(font)) return false;
            } else {
                return Fail("font ID NAME [code 10] [flags F] [layout ASCENT DESCENT LEADING] [bake TTF PIXELS CODES]");
            }
        }
        return true;
    }
    if (k == "text") {
        int32_t id = 0;
        if (!Id(id)) return false;
        code = kTagDefineText;
        if (!codeOption(code)) return false;
        auto* text = new CDefineText(code);
        Add(text);
        text->SetId(id);
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            if (w == "bounds" && Rect(text->bounds)) continue;
            if (w == "matrix" && Matrix(text->textMatrix)) continue;
            return Fail("text ID [code C] [bounds X0 Y0 X1 Y1] [matrix A B TX C D TY]");
        }
        m_text = text;
        m_textFont = nullptr;
        m_textHeight = 0.0f;
        return true;
    }
    if (k == "edittext") return EditText();
    if (k == "button") {
        int32_t id = 0;
        if (!Id(id)) return false;
        code = kTagDefineButton2;
        auto* button = new CDefineButton(code);
        Add(button);
        button->SetId(id);
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            if (w == "menu") button->flags |= CDefineButton::kTrackAsMenu;
            else if (w == "code" && Int(code)) button->SetCode(code);
            else return Fail("button ID [menu] [code C]");
        }
        m_button = button;
        return true;
    }
    if (k == "sound") {
        auto* sound = new CDefineSound;
        Add(sound);
        int32_t id = 0;
        if (!Id(id)) return false;
        sound->SetId(id);
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t v = 0;
            if (w == "format" && Int(v)) {
                sound->format = uint8_t(v);
            } else if (w == "samples" && Int(sound->sampleCount)) {
            } else if (w == "data") {
                std::vector<uint8_t> bytes;
                if (!Hex(bytes)) return false;
                for (uint8_t b : bytes) sound->data.Append(b);
            } else {
                return Fail("sound ID [format F] [samples N] [data HEX...]");
            }
        }
        return true;
    }
    if (k == "startsound") {
        auto* start = new CStartSound;
        Add(start);
        int32_t id = 0;
        if (!Id(id)) return false;
        start->soundId = uint16_t(id);
        CSoundInfo& info = start->info;
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t loops = 0;
            if (w == "in" && Int(info.inPoint)) {
                info.flags |= CSoundInfo::kHasInPoint;
            } else if (w == "out" && Int(info.outPoint)) {
                info.flags |= CSoundInfo::kHasOutPoint;
            } else if (w == "loops" && Int(loops)) {
                info.loopCount = uint16_t(loops);
                info.flags |= CSoundInfo::kHasLoops;
            } else if (w == "envelope") {
                info.flags |= CSoundInfo::kHasEnvelope;
                while (More()) {
                    CSoundEnvelopePoint p;
                    int32_t l = 0, r = 0;
                    if (!Int(p.position) || !Int(l) || !Int(r)) return false;
                    p.left = uint16_t(l);
                    p.right = uint16_t(r);
                    info.envelope.Append(p);
                }
            } else {
                return Fail("startsound ID [in N] [out N] [loops N] [envelope POSITION LEFT RIGHT...]");
            }
        }
        return true;
    }
    if (k == "streamhead") {
        code = kTagSoundStreamHead2;
        if (!codeOption(code)) return false;
        auto* head = new CSoundStreamHead(code);
        Add(head);
        int32_t format = 0, samples = 0, latency = 0;
        if (!Int(format) || !Int(samples)) return false;
        head->format = uint16_t(format);
        head->sampleCount = uint16_t(samples);
        if (More()) {
            std::string w;
            if (!Word(w) || w != "latency" || !Int(latency)) return Fail("streamhead [code C] FORMAT SAMPLES [latency L]");
            head->latency = uint16_t(latency);
        }
        return true;
    }
    // streamblock
    auto* block = new CSoundStreamBlock;
    Add(block);
    std::vector<uint8_t> bytes;
    if (!Hex(bytes)) return false;
    for (uint8_t b : bytes) block->data.Append(b);
    return true;
}

void Parser::FitBodies() {
    for (Body& body : m_bodies) {
        const CArray<float>& v = body.shape->source->vertices;
        CRect box;
        for (int32_t i = 0; i + 1 < v.Count(); i += 2) {
            if (i == 0) box = CRect{v[0], v[1], v[0], v[1]};
            box.Include(v[i], v[i + 1]);
        }
        if (body.bounds && !body.boundsGiven) *body.bounds = box;
        // A gradient without a matrix spans the shape: its box maps onto 0..1 of the texture.
        const float w = box.Width() != 0.0f ? box.Width() : 1.0f, h = box.Height() != 0.0f ? box.Height() : 1.0f;
        for (CFILLSTYLEGRADIENT* g : body.fitGradients) g->matrix = CMatrix{1.0f / w, 0.0f, -box.xmin / w, 0.0f, 1.0f / h, -box.ymin / h};
    }
}

bool Parser::Statement(const std::string& k) {
    bool handled = false;
    const bool ok = CharacterStatement(k, handled);
    if (handled) return ok;
    if (k != "on") EndCharacter();
    if (k == "show") {
        Add(new CShowFrame);
        ++Current().shows;
        m_lastPlace = nullptr;
        return true;
    }
    if (k == "place" || k == "move" || k == "replace") return Place(k);
    if (k == "on") return ClipAction();
    m_lastPlace = nullptr;
    if (k == "remove") {
        int32_t id = 0;
        std::string w;
        if (!Word(w)) return false;
        const bool withId = w != "depth";
        if (withId) {
            --m_at;
            if (!Int(id) || !Word(w)) return false;
        }
        if (w != "depth") return Fail("\"depth D\" is expected after remove");
        auto* remove = new CRemoveObject(withId ? kTagRemoveObject : kTagRemoveObject2);
        remove->characterId = id;
        Add(remove);
        return Int(remove->depth);
    }
    if (k == "label") {
        auto* label = new CFrameLabel;
        Add(label);
        if (!Text(label->name)) return false;
        label->frameIndex = Current().shows;
        if (More()) {
            std::string w;
            if (!Word(w) || w != "frame" || !Int(label->frameIndex)) return Fail("label NAME [frame F]");
        }
        return true;
    }
    if (k == "action") {
        auto* action = new CDoAction;
        Add(action);
        std::vector<uint8_t> code;
        if (!Hex(code)) return false;
        for (uint8_t b : code) action->GetBuffer().GetCode().Append(b);
        return true;
    }
    if (k == "initaction") {
        auto* action = new CDoInitAction(nullptr);
        Add(action);
        std::vector<uint8_t> code;
        if (!Int(action->spriteId) || !Hex(code)) return false;
        for (uint8_t b : code) action->GetBuffer().GetCode().Append(b);
        return true;
    }
    if (k == "background") {
        auto* bg = new CSetBackgroundColor;
        Add(bg);
        int32_t r, g, b, a = 255;
        if (!Int(r) || !Int(g) || !Int(b) || (More() && !Int(a))) return false;
        bg->colour = CRGBA{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
        return true;
    }
    if (k == "export") {
        auto* ex = new CExportAssets(nullptr);
        Add(ex);
        return Assets(ex->entries);
    }
    if (k == "import") {
        auto* im = new CImportAssets;
        Add(im);
        return Text(im->url) && Assets(im->entries);
    }
    if (k == "protect" || k == "debugger") {
        CStringRecord* record = k == "protect" ? static_cast<CStringRecord*>(new CProtect) : new CEnableDebugger;
        Add(record);
        if (More()) {
            if (!Text(record->text)) return false;
            record->hasText = true;
        }
        return true;
    }
    if (k == "limits" || k == "tabindex") {
        int32_t a = 0, b = 0;
        if (!Int(a) || !Int(b)) return false;
        if (k == "limits") {
            auto* limits = new CScriptLimits;
            limits->Set(uint16_t(a), uint16_t(b));
            Add(limits);
        } else {
            auto* tab = new CSetTabIndex;
            tab->Set(uint16_t(a), uint16_t(b));
            Add(tab);
        }
        return true;
    }
    if (k == "raw") {
        int32_t code = 0;
        std::vector<uint8_t> body;
        if (!Int(code) || !Hex(body)) return false;
        Add(new CRawRecord(code, std::move(body)));
        return true;
    }
    if (k == "sprite") {
        Node n;
        n.sprite = true;
        if (!Int(n.spriteId)) return false;
        if (More()) {
            std::string w;
            if (!Word(w) || w != "frames" || !Int(n.spriteFrames)) return Fail("sprite ID [frames N]");
        }
        Current().nodes->push_back(std::move(n));
        Node* sprite = &Current().nodes->back();
        m_stack.push_back(Timeline{&sprite->children, 0, sprite});
        return true;
    }
    if (k == "end") {
        if (m_stack.size() < 2) return Fail("\"end\" without a sprite");
        Timeline t = m_stack.back();
        m_stack.pop_back();
        if (t.sprite->spriteFrames < 0) t.sprite->spriteFrames = t.shows;
        return true;
    }
    return Fail("\"" + k + "\" is not a statement");
}

void Parser::WriteNodes(CRAMStream& stream, const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
        if (n.sprite) {
            stream.WriteS32(kTagDefineSprite);
            CSpriteDefinition::WriteHeader(stream, n.spriteId, n.spriteFrames, int32_t(n.children.size()));
            WriteNodes(stream, n.children);
        } else {
            WriteRecord(stream, *n.record);
        }
    }
}

bool Parser::Run(const std::string& text, MovieBuild& out, std::string& error) {
    m_stack.push_back(Timeline{&m_main, 0, nullptr});
    std::stringstream lines(text);
    m_lines = &lines;
    std::string line;
    bool ok = true;
    while (ok && std::getline(lines, line)) {
        ++m_line;
        ok = Tokenise(line);
        if (!ok || m_tokens.empty()) continue;
        const std::string keyword = m_tokens[m_at++];
        if (keyword == "movie") {
            if (m_haveHeader) {
                ok = Fail("a second \"movie\" line");
                continue;
            }
            m_haveHeader = true;
            float w = 0, h = 0;
            ok = Float(w) && Float(h);
            m_header.frame = CRect{0.0f, 0.0f, w * 20.0f, h * 20.0f};
            while (ok && More()) {
                std::string opt;
                ok = Word(opt);
                if (!ok) break;
                if (opt == "rate") ok = Float(m_header.frameRate);
                else if (opt == "version") ok = Int(m_header.version);
                else if (opt == "frames") ok = Int(m_headerFrames);
                else if (opt == "images") ok = Int(m_header.externalImageCount);
                else ok = Fail("\"" + opt + "\" is not an option of movie");
            }
            continue;
        }
        if (!m_haveHeader) {
            ok = Fail("the first statement is \"movie WIDTH HEIGHT\"");
            continue;
        }
        ok = Statement(keyword);
        if (ok && More()) ok = Fail("\"" + m_tokens[m_at] + "\" is left over");
    }
    if (ok && m_stack.size() > 1) {
        ++m_line;
        ok = Fail("a sprite has no \"end\"");
    }
    if (ok && !m_haveHeader) ok = Fail("there is no \"movie\" line");
    if (!ok) {
        error = m_error;
        return false;
    }
    FitBodies();
    m_header.frameCount = m_headerFrames >= 0 ? m_headerFrames : m_stack.front().shows;
    m_header.recordCount = int32_t(m_main.size());
    CRAMStream stream;
    m_header.Write(stream);
    WriteNodes(stream, m_main);
    out.movie.assign(stream.GetData(), stream.GetData() + stream.GetPosition());
    out.images = std::move(m_images);
    return true;
}

}  // namespace

bool CompileMovie(const std::string& text, const std::string& baseDir, MovieBuild& out, std::string& error) {
    // The shapes the builder makes go through the renderer's upload only when one is current: none is.
    CRenderer* renderer = GetCurrentRenderer();
    SetCurrentRenderer(nullptr);
    bool ok = false;
    {
        Parser parser(baseDir.empty() ? "." : baseDir);
        ok = parser.Run(text, out, error);
    }
    SetCurrentRenderer(renderer);
    return ok;
}

bool CompileMovieDescription(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    MovieBuild build;
    if (!CompileMovie(text, ".", build, error)) return false;
    out = std::move(build.movie);
    return true;
}

}  // namespace qentara_movie
