#include "movie_builder.h"

#include "vantalib/characters/font.h"
#include "vantalib/movie/action_tags.h"
#include "vantalib/movie/control_tags.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/records.h"
#include "vantalib/movie/stream.h"

#include <cctype>
#include <cstdlib>
#include <memory>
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

class Parser {
public:
    bool Run(const std::string& text, std::vector<uint8_t>& out, std::string& error);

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

bool Parser::Statement(const std::string& k) {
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
    if (k == "font") {
        auto* font = new CDefineFont(kTagDefineFont2, nullptr);
        Add(font);
        int32_t id = 0;
        if (!Int(id) || !Text(font->name)) return false;
        font->SetId(id);
        while (More()) {
            std::string w;
            if (!Word(w)) return false;
            int32_t flags = 0;
            if (w == "flags" && Int(flags)) {
                font->flags = uint8_t(flags | (font->flags & CDefineFont::kHasLayout));
            } else if (w == "layout" && Float(font->ascent) && Float(font->descent) && Float(font->leading)) {
                font->flags |= CDefineFont::kHasLayout;
            } else {
                return Fail("font ID NAME [flags F] [layout ASCENT DESCENT LEADING]");
            }
        }
        return true;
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

bool Parser::Run(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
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
    m_header.frameCount = m_headerFrames >= 0 ? m_headerFrames : m_stack.front().shows;
    m_header.recordCount = int32_t(m_main.size());
    CRAMStream stream;
    m_header.Write(stream);
    WriteNodes(stream, m_main);
    out.assign(stream.GetData(), stream.GetData() + stream.GetPosition());
    return true;
}

}  // namespace

bool CompileMovieDescription(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    Parser parser;
    return parser.Run(text, out, error);
}

}  // namespace qentara_movie
