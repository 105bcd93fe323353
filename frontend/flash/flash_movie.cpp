#include "frontend/flash/flash_movie.h"

#include <cstdio>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/file_layer.h"
#include "app/registry.h"
#include "vantalib/characters/shape.h"
#include "vantalib/host/movie_host.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/script/as_calls.h"
#include "vantalib/script/builtin_objects.h"
#include "vantalib/script/global_object.h"

using namespace vantalib;

CriticalSection& FlashLock() { return GlobalFlashLock; }

FlashRendererLock::FlashRendererLock() : m_frame(GlobalFrameLock), m_movie(FlashLock()) {}

namespace {

CRenderer* CreateNullRenderer(bool, int32_t, int32_t) { return new CNullRenderer; }
void DestroyNullRenderer(CRenderer* renderer) { delete renderer; }
int32_t AddBitmapAsTexture(CRenderer* renderer, uint32_t, const uint8_t* bytes, uint32_t size) {
    return renderer->CreateBitmapTexture(bytes, size);
}
uint32_t NoTargetTexture(CRenderer*) { return 0; }

int32_t RegistryLanguage() { return LanguageSetting; }

const char* const kSuffixes[8] = {"", "_FR", "_IT", "_DE", "_ES", "_JP", "_KR", "_CHT"};
const int32_t kMovieLanguages[8] = {0, 3, 5, 2, 4, 1, 6, 7};

// Appends a NUL-terminated, zero-padded string.
void PutPadded(std::vector<uint8_t>& out, const char* text) {
    const uint32_t padded = FlashPaddedLength(text);
    const size_t at = out.size();
    out.resize(at + padded, 0);
    if (text) std::memcpy(out.data() + at, text, std::strlen(text));
}

// Reads a padded string of the block; null (no string) when empty or when it passes the block's end.
const char* TakePadded(const uint8_t* data, uint32_t size, uint32_t& at) {
    if (at >= size) return nullptr;
    const char* text = reinterpret_cast<const char*>(data + at);
    const void* end = std::memchr(text, 0, size - at);
    if (!end) {
        at = size;
        return nullptr;
    }
    const size_t n = static_cast<const char*>(end) - text;
    at += uint32_t((n + 4) & ~size_t(3));
    return n ? text : nullptr;
}

}  // namespace

FlashRendererFactory g_FlashRendererFactory = {CreateNullRenderer, DestroyNullRenderer, AddBitmapAsTexture,
                                               NoTargetTexture, nullptr, nullptr, nullptr};
int32_t (*FlashMovie::LanguageSettingSource)() = RegistryLanguage;

const char* FlashLanguageSuffix(int32_t setting) { return setting >= 0 && setting < 8 ? kSuffixes[setting] : ""; }

int32_t FlashMovieLanguage(int32_t setting) { return setting >= 0 && setting < 8 ? kMovieLanguages[setting] : 0; }

int FlashPackFileName(const char* movieName, int32_t setting, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!movieName || !movieName[0]) return 0;
    const char* dot = std::strrchr(movieName, '.');
    const int stem = dot ? int(dot - movieName) : int(std::strlen(movieName));
    const int n = std::snprintf(out, size, "%.*s%s.lpkPC", stem, movieName, FlashLanguageSuffix(setting));
    if (n < 0 || size_t(n) >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// --- Commands --------------------------------------------------------------------------------

void FlashMovieCommand::InitGotoFrame(float frame) {
    type = kFlashGotoFrame;
    data = new uint8_t[4];
    size = 4;
    std::memcpy(data, &frame, 4);
}

void FlashMovieCommand::InitAdvance(float seconds) {
    type = kFlashAdvance;
    data = new uint8_t[4];
    size = 4;
    std::memcpy(data, &seconds, 4);
}

void FlashMovieCommand::InitCallFunction(const char* targetPath, const char* functionName, const char* argumentTypes,
                                         const ScriptValueBlock* arguments, const char* resultTypes) {
    std::vector<uint8_t> block;
    PutPadded(block, targetPath);
    PutPadded(block, functionName);
    PutPadded(block, argumentTypes);
    ScriptValueBlock empty;
    empty.Clear();
    const ScriptValueBlock& args = arguments ? *arguments : empty;
    const auto* raw = reinterpret_cast<const uint8_t*>(&args);
    block.insert(block.end(), raw, raw + sizeof(ScriptValueBlock));
    PutPadded(block, resultTypes);
    block.insert(block.end(), raw, raw + sizeof(ScriptValueBlock));
    type = kFlashCall;
    size = uint32_t(block.size());
    data = new uint8_t[size];
    std::memcpy(data, block.data(), size);
}

// --- Holder ----------------------------------------------------------------------------------

FlashMovie::FlashMovie() = default;

FlashMovie::~FlashMovie() {
    Unload();
    ScopedLock own(m_queueLock);
    for (FlashMovieCommand* c : m_queue) {
        delete[] c->data;
        delete c;
    }
    m_queue.clear();
}

void FlashMovie::MakeCurrent() {
    SetCurrentRenderer(m_renderer);
    SetCurrentSoundHandler(m_sound);
}

int FlashMovie::CreateRenderer(bool renderToTarget, int32_t width, int32_t height) {
    FlashRendererLock lock;
    Unload();
    m_width = width;
    m_height = height;
    m_renderToTarget = renderToTarget;
    m_renderer = g_FlashRendererFactory.create ? g_FlashRendererFactory.create(renderToTarget, width, height) : nullptr;
    if (!m_renderer) return 0;
    m_sound = new QenFlashSoundHandler;
    SetCurrentSoundHandler(m_sound);
    return 1;
}

int FlashMovie::LoadLanguagePack(const char* name) {
    ScopedLock lock(FlashLock());
    const int32_t setting = LanguageSettingSource ? LanguageSettingSource() : 0;
    m_movieLanguage = FlashMovieLanguage(setting);
    char file[300];
    if (!FlashPackFileName(name, setting, file, sizeof file)) return 0;
    const uint32_t size = EngineFileOpen(file);
    if (size == 0) return 0;
    if (size > kMaxFlashPackBytes) {
        EngineFileClose();
        ConsolePrint("Flash: pack \"%s\" is %u bytes, above the %u-byte limit\n", file, size, kMaxFlashPackBytes);
        return 0;
    }
    m_pack.assign(size, 0);
    const uint32_t got = EngineFileRead(m_pack.data(), size);
    EngineFileClose();
    m_pack.resize(got);
    return got > 0;
}

int FlashMovie::Load() {
    FlashRendererLock lock;  // the renderer makes the pack's bitmaps
    if (m_pack.empty()) return 0;
    std::vector<uint8_t> pack;
    pack.swap(m_pack);  // the pack is freed once parsed, whatever the outcome
    ByteReader reader(pack.data(), pack.size());
    int32_t kind = 0, swfSize = 0;
    reader.I32(kind);
    reader.I32(swfSize);
    // Every count and length is checked against the bytes that remain before anything is made of them.
    if (reader.Failed() || swfSize < 0 || size_t(swfSize) > reader.Remaining()) {
        ConsolePrint("Flash: damaged pack: its movie of %d bytes passes the pack's end\n", swfSize);
        return 0;
    }
    const uint8_t* swf = reader.Take(size_t(swfSize));
    uint32_t records = 0;
    reader.U32(records);
    struct Record {
        uint32_t id;
        const uint8_t* bytes;
        uint32_t size;
    };
    std::vector<Record> bitmaps;
    const size_t header = kind == 2 ? 8 : 4;
    if (reader.Failed() || records > reader.Remaining() / header) {
        ConsolePrint("Flash: damaged pack: %u bitmap records do not fit its %zu remaining bytes\n", records,
                     reader.Remaining());
        return 0;
    }
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t id = 0;
        int32_t length = 0;
        if (kind == 2) reader.U32(id);
        reader.I32(length);
        const uint8_t* bytes = length >= 0 ? reader.Take(size_t(length)) : nullptr;
        if (reader.Failed() || !bytes) {
            ConsolePrint("Flash: damaged pack: bitmap record %u of %d bytes passes the pack's end\n", i, length);
            return 0;
        }
        bitmaps.push_back({id, bytes, uint32_t(length)});
    }
    m_packKind = kind;
    ReleaseMovie();
    MakeCurrent();
    m_swf.assign(swf, swf + swfSize);
    m_stream = std::make_unique<CRAMStream>(m_swf.data(), uint32_t(m_swf.size()));
    m_definition = CreateMovieDefinition(*m_stream);
    if (m_definition) {
        m_definition->DropRef();  // the creation's reference; the holder keeps one
        CMovieRoot* root = m_definition->CreateInstance();
        if (root) {
            m_root = root;
            root->DropRef();
            m_root->SetViewport(0, 0, m_width, m_height);
            m_root->SetLanguage(m_movieLanguage);
        } else {
            m_definition.Reset();
        }
    }
    if (m_renderer) {
        for (const Record& r : bitmaps) {
            if (kind == 2 && g_FlashRendererFactory.addSharedBitmap)
                g_FlashRendererFactory.addSharedBitmap(m_renderer, r.id, r.bytes, r.size);
            else
                m_renderer->CreateBitmapTexture(r.bytes, r.size);
        }
    }
    return 1;
}

int FlashMovie::LoadFile(const char* name) {
    FlashRendererLock lock;
    if (!LoadLanguagePack(name)) return 0;
    return Load();
}

void FlashMovie::ReleaseMovie() {
    ScopedLock lock(FlashLock());
    // The root goes before its definition, and the stream after both.
    m_root.Reset();
    m_definition.Reset();
    m_stream.reset();
    m_swf.clear();
}

int FlashMovie::Unload() {
    FlashRendererLock lock;
    if (m_renderer) MakeCurrent();
    ReleaseMovie();
    m_drawnLists = 0;
    if (m_renderer) {
        if (GetCurrentRenderer() == m_renderer) SetCurrentRenderer(nullptr);
        if (g_FlashRendererFactory.destroy) g_FlashRendererFactory.destroy(m_renderer);
        m_renderer = nullptr;
    }
    if (m_sound) {
        if (GetCurrentSoundHandler() == m_sound) SetCurrentSoundHandler(nullptr);
        delete m_sound;
        m_sound = nullptr;
    }
    m_pack.clear();
    return 1;
}

int FlashMovie::Update(float frames) {
    if (!HasRoot()) return 1;
    ScopedLock lock(FlashLock());
    RunCommands();
    if (frames > 0.0f && HasRoot()) {
        MakeCurrent();
        m_root->Advance(frames * kFlashFrameSeconds);
    }
    return 1;
}

void FlashMovie::Display() {
    ScopedLock lock(FlashLock());
    if (!HasRoot()) return;
    MakeCurrent();
    const uint64_t lists = g_drawnTriangleLists;
    m_root->Display();
    m_drawnLists += g_drawnTriangleLists - lists;
}

uint32_t FlashMovie::GetRenderTargetTexture() const {
    return m_renderer && g_FlashRendererFactory.targetTexture ? g_FlashRendererFactory.targetTexture(m_renderer) : 0;
}

bool FlashMovie::GetDrawnArea(float area[4]) const {
    const int known = m_renderer && g_FlashRendererFactory.drawnArea ? g_FlashRendererFactory.drawnArea(m_renderer, area) : -1;
    if (known >= 0) return known == 1;
    area[0] = area[1] = 0.0f, area[2] = area[3] = 1.0f;
    return true;
}

size_t FlashMovie::QueuedCommands() {
    ScopedLock own(m_queueLock);
    return m_queue.size();
}

int FlashMovie::QueueCommand(FlashMovieCommand* packet) {
    if (!packet) return 0;
    m_queueLock.Enter();
    while (m_queue.size() >= m_queueLimit) {
        // Full: the caller runs what waits (no-ops without a root), whatever its thread, so nothing is lost.
        m_queueLock.Leave();
        {
            ScopedLock lock(FlashLock());
            RunCommands();
        }
        m_queueLock.Enter();
    }
    m_queue.push_back(packet);
    m_queueLock.Leave();
    return 0;
}

void FlashMovie::QueueSimple(int32_t type) {
    auto* c = new FlashMovieCommand;
    c->type = type;
    QueueCommand(c);
}

void FlashMovie::QueueGotoFrame(float frame) {
    auto* c = new FlashMovieCommand;
    c->InitGotoFrame(frame);
    QueueCommand(c);
}

void FlashMovie::QueueAdvance(float seconds) {
    auto* c = new FlashMovieCommand;
    c->InitAdvance(seconds);
    QueueCommand(c);
}

void FlashMovie::RunCommands() {
    for (;;) {
        FlashMovieCommand* c;
        {
            ScopedLock own(m_queueLock);
            if (m_queue.empty()) return;
            c = m_queue.front();
            m_queue.pop_front();
        }
        RunCommand(*c);
        delete[] c->data;
        delete c;
    }
}

void FlashMovie::RunCommand(FlashMovieCommand& c) {
    if (!HasRoot()) return;
    MakeCurrent();
    float value = 0.0f;
    if ((c.type == kFlashGotoFrame || c.type == kFlashAdvance) && c.data && c.size >= 4) std::memcpy(&value, c.data, 4);
    switch (c.type) {
        case kFlashGotoFrame:
            m_root->GotoFrame(int32_t(value) - 1, false);
            m_root->SetPlayState(kPlaying);
            break;
        case kFlashGotoLabel:
            if (c.data && std::memchr(c.data, 0, c.size)) {
                m_root->GotoLabel(CPooledString(reinterpret_cast<const char*>(c.data)));
                QueueSimple(kFlashPlay);
            }
            break;
        case kFlashPlay: m_root->SetPlayState(kPlaying); break;
        case kFlashStop: m_root->SetPlayState(kStopped); break;
        case kFlashCall: {
            if (!c.data) break;
            uint32_t at = 0;
            const char* target = TakePadded(c.data, c.size, at);
            const char* function = TakePadded(c.data, c.size, at);
            const char* types = TakePadded(c.data, c.size, at);
            if (at > c.size || c.size - at < sizeof(ScriptValueBlock)) break;
            ScriptValueBlock args;
            std::memcpy(&args, c.data + at, sizeof args);
            CallFunctionNow(target, function, types, &args, nullptr, nullptr);
            break;
        }
        case kFlashSetVariable: {
            // {name, value text}, each padded.
            if (!c.data) break;
            uint32_t at = 0;
            const char* name = TakePadded(c.data, c.size, at);
            const char* text = TakePadded(c.data, c.size, at);
            if (name) m_root->SetVariable(name, text ? text : "");
            break;
        }
        case kFlashRestart: m_root->Restart(); break;
        case kFlashAdvance:
            while (value > 0.0f) {
                const float step = value < kFlashFrameSeconds ? value : kFlashFrameSeconds;
                m_root->Advance(step);
                value -= step;
            }
            break;
        default: break;
    }
}

int FlashMovie::CallFunction(char* resultTypes, const char* argumentTypes, const char* targetPath,
                             const char* functionName, const ScriptValueBlock* arguments, ScriptValueBlock* results) {
    if (resultTypes) {
        ScopedLock lock(FlashLock());
        return CallFunctionNow(targetPath, functionName, argumentTypes, arguments, resultTypes, results);
    }
    auto* c = new FlashMovieCommand;
    c->InitCallFunction(targetPath, functionName, argumentTypes, arguments, nullptr);
    QueueCommand(c);
    return 1;
}

int FlashMovie::CallFunctionNow(const char* targetPath, const char* functionName, const char* argumentTypes,
                                const ScriptValueBlock* arguments, char* resultTypes, ScriptValueBlock* results) {
    if (resultTypes) resultTypes[0] = 0;
    if (!HasRoot() || !functionName || !functionName[0]) return 0;
    CSpriteInstance* sprite = m_root->GetRootSprite();
    if (!sprite) return 0;
    MakeCurrent();
    CASObjectInterface* target = sprite;
    CASValue held;
    if (targetPath && targetPath[0]) {
        LookupVariable(*sprite->GetEnvironment(), CPooledString(targetPath), held);
        if (held.GetEffectiveType() != kASObject) return 0;
        target = ObjectOfValue(held);
        if (!target) return 0;
    }
    CASValue function;
    if (!target->GetMember(CPooledString(functionName), function, true)) return 0;
    const CASType type = function.GetEffectiveType();
    if (type != kASNativeFunction && type != kASScriptFunction) return 0;
    CASEnvironment* environment = target->GetEnvironment() ? target->GetEnvironment() : sprite->GetEnvironment();
    CASValueStack& stack = environment->GetStack();
    ScriptValueBlock none;
    none.Clear();
    const ScriptValueBlock& args = arguments ? *arguments : none;
    int32_t pushed = 0;
    const size_t letters = argumentTypes ? std::strlen(argumentTypes) : 0;
    for (size_t k = letters; k-- > 0;) {
        const int i = int(k);
        switch (argumentTypes[k]) {
            case 'S': PushWideText(stack, args.GetWideString(i)); break;
            case 's': PushText(stack, args.GetString(i)); break;
            case 'i':
            case 'b': PushNumber(stack, args.GetInt(i)); break;
            case 'f': PushNumber(stack, args.GetFloat(i)); break;
            default: continue;
        }
        ++pushed;
    }
    CASValue result;
    CallFunctionValue(function, &result, *environment, target, pushed, stack.Count() - 1);
    environment->PopValues(pushed);
    if (resultTypes && results) {
        switch (result.GetEffectiveType()) {
            case kASBoolean:
                std::strcpy(resultTypes, "b");
                results->AddInt(result.GetBool() ? 1 : 0);
                break;
            case kASString:
            case kASObject:
                std::strcpy(resultTypes, "s");
                results->AddString(ToPrintable(result.ToString()).c_str());
                break;
            case kASNumber:
                std::strcpy(resultTypes, "f");
                results->AddFloat(result.GetNumber());
                break;
            default: break;
        }
    }
    return 1;
}

void FlashMovie::SetMouse(float x, float y, int32_t buttons) {
    ScopedLock lock(FlashLock());
    if (!HasRoot()) return;
    MakeCurrent();
    int32_t px, py;
    if (m_renderToTarget) {
        px = int32_t(float(GetMovieWidth()) * mouseX);
        py = int32_t(float(GetMovieHeight()) * mouseY);
    } else if (!g_FlashRendererFactory.viewportToStage ||
               !g_FlashRendererFactory.viewportToStage(m_renderer, x, y, px, py)) {
        // Before the renderer has drawn (or without the game's renderer): back through the root's own view scale.
        int32_t vx, vy, vw, vh;
        m_root->GetViewport(vx, vy, vw, vh);
        const float scale = m_root->GetViewScale() > 0.0f ? m_root->GetViewScale() : 1.0f;
        px = int32_t(float(vw) * x / scale);
        py = int32_t(float(vh) * y / scale);
    }
    m_root->NotifyMouseState(px, py, buttons);
}

void FlashMovie::SetStretch(bool stretch) {
    if (m_renderer && g_FlashRendererFactory.setStretch) g_FlashRendererFactory.setStretch(m_renderer, stretch);
}

int32_t FlashMovie::GetMovieWidth() const {
    return HasRoot() ? int32_t(m_root->GetMovieDefinition()->GetWidth()) : 0;
}

int32_t FlashMovie::GetMovieHeight() const {
    return HasRoot() ? int32_t(m_root->GetMovieDefinition()->GetHeight()) : 0;
}

void SetFlashGlobalNumber(const char* name, int32_t value) {
    ScopedLock lock(FlashLock());
    SetGlobalNumber(name, value);
}

void SetFlashKeyState(int32_t keyCode, bool down) {
    ScopedLock lock(FlashLock());
    NotifyKeyEvent(keyCode, down);
}
