#pragma once
// What the player's tests share: movies made from descriptions by the builder, a renderer that
// records every call, a trace of the actions and handlers the player hands to the interpreter
// seam, console capture, and snapshots of display lists.
#include <gtest/gtest.h>

#include "app/core/console.h"
#include "movie_builder.h"
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/character.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/records.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/action_buffer.h"
#include "vantalib/script/as_object.h"
#include "vantalib/script/script_hooks.h"

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace player_test {

using namespace vantalib;

inline std::string Hex(const CArray<uint8_t>& code) {
    std::string out;
    char b[4];
    for (uint8_t c : code) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

inline std::string PathOf(CMovieInterface* clip) {
    auto* c = dynamic_cast<CCHARACTER*>(clip);
    return c ? ToPrintable(c->GetTargetPath()) : "?";
}

// Records every call with the arguments that matter to the draw protocol.
class RecordingRenderer : public CRenderer {
public:
    RecordingRenderer() {
        for (CRenderFillStyle*& f : m_fillStyles) f = new CRenderFillStyle;
    }
    ~RecordingRenderer() override {
        for (CRenderFillStyle* f : m_fillStyles) delete f;
    }
    void BeginDisplay(const CRGBA* bg, int32_t x, int32_t y, int32_t w, int32_t h, const CRect* frame) override {
        char b[160];
        std::snprintf(b, sizeof b, "BeginDisplay %d %d %d %d bg %d %d %d %d frame %g %g", x, y, w, h, bg->r, bg->g,
                      bg->b, bg->a, double(frame->Width()), double(frame->Height()));
        calls.push_back(b);
    }
    void EndDisplay() override { calls.push_back("EndDisplay"); }
    void EndMask() override { calls.push_back("EndMask"); }
    void BeginSubmitMask() override { calls.push_back("BeginSubmitMask"); }
    void EndSubmitMask() override { calls.push_back("EndSubmitMask"); }
    int32_t CreateBitmapTexture(const uint8_t*, uint32_t count) override {
        calls.push_back("CreateBitmapTexture " + std::to_string(count));
        return textures++;
    }
    int32_t CreateImageTexture(CImageBase* image) override {
        images.push_back(std::vector<uint8_t>(image->pixels, image->pixels + size_t(image->pitch) * size_t(image->height)));
        pitches.push_back(image->pitch);
        return textures++;
    }
    void SetFillColour(int32_t slot, const CRGBA* colour) override {
        CRenderer::SetFillColour(slot, colour);
        const CRGBA c = GetFillStyle(slot)->colour;
        calls.push_back("SetFillColour " + std::to_string(slot) + " " + std::to_string(c.r) + " " +
                        std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a));
    }
    void SetMatrix(const CMatrix* m) override {
        CRenderer::SetMatrix(m);
        char b[96];
        std::snprintf(b, sizeof b, "SetMatrix %g %g %g %g %g %g", double(m->a), double(m->b), double(m->tx),
                      double(m->c), double(m->d), double(m->ty));
        calls.push_back(b);
    }
    void SetColourTransform(const CCxform* cx) override {
        CRenderer::SetColourTransform(cx);
        char b[96];
        std::snprintf(b, sizeof b, "SetColourTransform %g %g", double(cx->am), double(cx->aa));
        calls.push_back(b);
    }
    void SetBlendMode(int32_t mode) override { calls.push_back("SetBlendMode " + std::to_string(mode)); }
    CBITMAPINFO* CreateBitmapInfoAlpha(int32_t, int32_t, const uint8_t*) override { return NewInfo(); }
    CBITMAPINFO* CreateBitmapInfoRgb(CImageRGB*) override { return NewInfo(); }
    CBITMAPINFO* CreateBitmapInfoRgba(CImageRGBA*) override { return NewInfo(); }
    CBITMAPINFO* CreateBitmapInfoEmpty() override { return NewInfo(); }
    void SetVertexBuffer(RenderHandle h) override { calls.push_back("SetVertexBuffer " + std::to_string(h)); }
    void DrawTriangles(RenderHandle h) override {
        CRenderer::DrawTriangles(h);
        calls.push_back("DrawTriangles " + std::to_string(h));
    }
    // Handles count up from 1 over vertex buffers and index lists alike.
    RenderHandle CreateVertexBuffer(const float* xy, int32_t count) override {
        vertexBuffers.push_back(std::vector<float>(xy, xy + 2 * size_t(count)));
        live.insert(nextHandle);
        return nextHandle++;
    }
    RenderHandle CreateTriangleIndices(const uint32_t* indices, int32_t count) override {
        indexLists.push_back(std::vector<uint32_t>(indices, indices + count));
        live.insert(nextHandle);
        return nextHandle++;
    }
    RenderHandle CreateLineIndices(const uint32_t*, int32_t) override { return nextHandle++; }
    void ReleaseVertexBuffer(RenderHandle h) override { Release(h); }
    void ReleaseTriangleIndices(RenderHandle h) override { Release(h); }
    void ReleaseLineIndices(RenderHandle) override {}
    void SetFillBitmap(int32_t slot, CBITMAPINFO* info, const CMatrix* m, bool clamp, int32_t extra) override {
        CRenderer::SetFillBitmap(slot, info, m, clamp, extra);
        char b[160];
        std::snprintf(b, sizeof b, "SetFillBitmap %d texture %d clamp %d extra %d matrix %g %g %g %g %g %g", slot,
                      info ? info->textureIndex : -1, clamp ? 1 : 0, extra, double(m->a), double(m->b), double(m->tx),
                      double(m->c), double(m->d), double(m->ty));
        calls.push_back(b);
    }
    void SetBounds(const CRect* r) override {
        CRenderer::SetBounds(r);
        char b[96];
        std::snprintf(b, sizeof b, "SetBounds %g %g %g %g", double(r->xmin), double(r->ymin), double(r->xmax),
                      double(r->ymax));
        calls.push_back(b);
    }
    bool IsBoundsVisible() override {
        calls.push_back("IsBoundsVisible");
        return boundsVisible;
    }

    std::vector<std::string> calls;
    std::vector<std::vector<float>> vertexBuffers;  // x, y pairs of each CreateVertexBuffer
    std::vector<std::vector<uint32_t>> indexLists;   // each CreateTriangleIndices
    std::set<RenderHandle> live;                     // created and not yet released
    std::vector<RenderHandle> released;              // every release, 0 included
    RenderHandle nextHandle = 1;
    std::vector<std::vector<uint8_t>> images;
    std::vector<int32_t> pitches;
    int32_t textures = 0;
    bool boundsVisible = true;

private:
    void Release(RenderHandle h) {
        released.push_back(h);
        live.erase(h);
    }
    static CBITMAPINFO* NewInfo() {
        auto* info = new CBITMAPINFO;
        info->AddRef();
        return info;
    }
};

// The trace of what reaches the interpreter seam: "actions HEX @path" for action buffers,
// "NAME HEX @path" for handlers.
struct ScriptTrace {
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void RunActions(CActionBuffer& buffer, CASEnvironment& env) {
        Lines().push_back("actions " + Hex(buffer.GetCode()) + " @" + PathOf(env.GetTarget()));
        if (onActions) onActions(buffer, env);
    }
    static void CallFunction(const CASValue& function, CASValue*, CASEnvironment&, CASObjectInterface* self) {
        CASASFunction* f = function.GetScriptFunction();
        CMovie* movie = self ? self->AsMovie() : nullptr;
        Lines().push_back((f ? ToPrintable(f->GetName()) + " " + Hex(f->GetActionBuffer()->GetCode()) : "?") + " @" +
                          PathOf(movie));
    }
    static inline void (*onActions)(CActionBuffer&, CASEnvironment&) = nullptr;
};

// A present display-list entry as a test compares it.
struct EntrySnapshot {
    int32_t depth, id;
    std::string name;
    CMatrix matrix;
    CCxform cxform;
    int32_t ratio, clipDepth;
    bool operator==(const EntrySnapshot& o) const {
        return depth == o.depth && id == o.id && name == o.name && matrix == o.matrix && cxform == o.cxform &&
               ratio == o.ratio && clipDepth == o.clipDepth;
    }
};

inline void PrintTo(const EntrySnapshot& e, std::ostream* os) {
    *os << "{depth " << e.depth << " id " << e.id << " '" << e.name << "' tx " << e.matrix.tx << " ty " << e.matrix.ty
        << " a " << e.matrix.a << " alpha " << e.cxform.am << " ratio " << e.ratio << " clip " << e.clipDepth << "}";
}

inline std::vector<EntrySnapshot> PresentEntries(CSpriteInstance* sprite) {
    std::vector<EntrySnapshot> out;
    CDisplayList& list = sprite->GetDisplayList();
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (!(list[i].flags & CDisplayList::kPresent)) continue;
        CCHARACTER* c = list[i].character.Get();
        out.push_back(EntrySnapshot{c->GetDepth(), c->GetId(), ToPrintable(c->GetName()), c->GetMatrix(), c->GetCxform(),
                                    c->GetRatio(), c->GetClipDepth()});
    }
    return out;
}

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentRenderer(&renderer);
        SetCurrentSoundHandler(nullptr);
        ScriptTrace::Lines().clear();
        ScriptTrace::onActions = nullptr;
        m_hooks = ScriptHooks;
        ScriptHooks.runActionBuffer = ScriptTrace::RunActions;
        ScriptHooks.callFunction = ScriptTrace::CallFunction;
        Messages().clear();
        m_forward = SetConsoleForwardHook(Capture);
    }
    void TearDown() override {
        root.Reset();
        ProcessActionQueue();
        SetConsoleForwardHook(m_forward);
        ScriptHooks = m_hooks;
        SetCurrentRenderer(nullptr);
    }

    static std::vector<uint8_t> Compile(const std::string& text) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(qentara_movie::CompileMovieDescription(text, bytes, error)) << error;
        return bytes;
    }
    // The definition read from bytes; null (with the message in Messages()) when refused.
    static CRef<CMovieDefinitionImpl> Read(const std::vector<uint8_t>& bytes) {
        CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
        CRef<CMovieDefinitionImpl> definition(CreateMovieDefinition(stream));
        if (definition) definition->DropRef();
        return definition;
    }
    static CRef<CMovieDefinitionImpl> Load(const std::string& text) { return Read(Compile(text)); }
    // A root of the movie kept in `root`, with its first frame run.
    CSpriteInstance* Play(const std::string& text, int frames = 1) {
        definition = Load(text);
        EXPECT_TRUE(definition) << Joined();
        if (!definition) return nullptr;
        root = definition->CreateInstance();
        root->DropRef();
        root->SetViewport(0, 0, 640, 480);
        for (int i = 0; i < frames; ++i) root->Advance(1.0f / definition->GetFrameRate());
        return root->GetRootSprite();
    }
    // The calls one display of the root makes, without the frame's begin and end; none without a root.
    std::vector<std::string> DisplayCalls() {
        renderer.calls.clear();
        if (!root) return {};
        root->Display();
        std::vector<std::string> calls;
        for (const std::string& c : renderer.calls)
            if (c.rfind("BeginDisplay", 0) != 0 && c != "EndDisplay") calls.push_back(c);
        return calls;
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) root->Advance(1.0f / definition->GetFrameRate());
    }

    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }
    static std::string Joined() {
        std::string all;
        for (const std::string& m : Messages()) all += m;
        return all;
    }
    static std::vector<std::string>& Trace() { return ScriptTrace::Lines(); }

    RecordingRenderer renderer;
    CRef<CMovieDefinitionImpl> definition;
    CRef<CMovieRoot> root;

private:
    static void Capture(int, const char* text, int) { Messages().push_back(text); }
    ConsoleForwardHook m_forward = nullptr;
    CScriptHooks m_hooks{};
};

}  // namespace player_test
