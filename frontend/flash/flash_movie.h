#pragma once
// The game's holder of one Flash movie: its renderer and sound handler, the definition and root parsed from the
// movie's language pack, and a queue of commands any thread may post that run on the main thread at the movie's
// next update. Every call into the player happens under FlashLock (re-entrant).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "app/core/sync.h"
#include "script/script_value_block.h"
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/ref_count.h"

// The one lock around the player (the player takes none of its own).
CriticalSection& FlashLock();
// The movie lock where a movie's renderer is made or unloaded: its textures are made and given back under the frame
// lock, which play holds around the movie lock, so the frame lock is taken first (both are re-entrant) and the two
// are always taken in one order.
class FlashRendererLock {
public:
    FlashRendererLock();

private:
    ScopedLock m_frame;
    ScopedLock m_movie;
};

// Seconds of one movie frame.
constexpr float kFlashFrameSeconds = 0.033333335f;
constexpr uint32_t kFlashQueueLimit = 64;
// A pack is read whole; larger files are refused.
constexpr uint32_t kMaxFlashPackBytes = 16u << 20;

enum FlashCommandType : int32_t {
    kFlashGotoFrame = 7,
    kFlashGotoLabel = 8,
    kFlashPlay = 9,
    kFlashStop = 10,
    kFlashCall = 11,
    kFlashNothing = 12,
    kFlashSetVariable = 13,
    kFlashRestart = 14,
    kFlashAdvance = 15,
};

// A queued command: its type and its data block (null for commands without data). Both are allocated by the
// queuer (new, new[]) and freed by the movie once the command has run.
struct FlashMovieCommand {
    int32_t type = 0;
    uint8_t* data = nullptr;
    uint32_t size = 0;

    void InitGotoFrame(float frame);
    void InitAdvance(float seconds);
    // The call block: target path, function name and argument types (each NUL-terminated and padded to a
    // multiple of 4), the argument block, the result types (empty for a queued call), a copy of the argument
    // block. Null strings count as empty; a null block as an empty one.
    void InitCallFunction(const char* targetPath, const char* functionName, const char* argumentTypes,
                          const ScriptValueBlock* arguments, const char* resultTypes);
};

// The padded length of a string in a command block: its length plus 4 with the two lowest bits cleared.
inline uint32_t FlashPaddedLength(const char* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return uint32_t((n + 4) & ~size_t(3));
}

// Movies make no sound of their own.
class QenFlashSoundHandler : public vantalib::CSoundHandler {
public:
    bool AttachSound(vantalib::SoundId) override { return true; }
    bool PlaySound(vantalib::SoundId, bool) override { return true; }
    void StopSound(vantalib::SoundId) override {}
    void SetVolume(vantalib::SoundId, float) override {}
    float GetVolume(vantalib::SoundId) override { return 0.0f; }
    void SetPan(vantalib::SoundId, float) override {}
    float GetPan(vantalib::SoundId) override { return 0.0f; }
};

// The renderer a holder creates; filled by the game's Flash renderer (a recording or null renderer otherwise).
// renderToTarget: the movie draws into a render target of its own. Null when the renderer cannot be made.
struct FlashRendererFactory {
    vantalib::CRenderer* (*create)(bool renderToTarget, int32_t width, int32_t height);
    void (*destroy)(vantalib::CRenderer* renderer);
    // The pack's bitmap records: with an id (kind-2 packs, shared between movies) or without; the index the
    // movie's bitmap fills refer to.
    int32_t (*addSharedBitmap)(vantalib::CRenderer* renderer, uint32_t id, const uint8_t* bytes, uint32_t size);
    // The renderer's own target, as a texture handle; 0 when it draws on the screen.
    uint32_t (*targetTexture)(vantalib::CRenderer* renderer);
    // The stage stretched to both sides of the output (set) or fitted to its width.
    void (*setStretch)(vantalib::CRenderer* renderer, bool stretch);
    // A point in fractions of the renderer's last viewport back through its stage-to-viewport transform, in stage
    // pixels; false when the renderer cannot say (it has not drawn yet).
    bool (*viewportToStage)(vantalib::CRenderer* renderer, float fx, float fy, int32_t& x, int32_t& y);
    // The part of its output the renderer's last display drew colour into, in fractions (x0, y0, x1, y1): 1, 0
    // when it drew none, -1 when the renderer cannot say.
    int (*drawnArea)(vantalib::CRenderer* renderer, float area[4]);
};
extern FlashRendererFactory g_FlashRendererFactory;

// "" for setting 0 and anything above 7, then "_FR", "_IT", "_DE", "_ES", "_JP", "_KR", "_CHT".
const char* FlashLanguageSuffix(int32_t setting);
// The movie language the root gets: 0, 3, 5, 2, 4, 1, 6, 7 for settings 0..7; 0 otherwise.
int32_t FlashMovieLanguage(int32_t setting);
// "<name without its last '.' and what follows><suffix>.lpkPC"; 1, or 0 when it does not fit (out empty).
int FlashPackFileName(const char* movieName, int32_t setting, char* out, size_t size);

class FlashMovie {
public:
    FlashMovie();
    ~FlashMovie();
    FlashMovie(const FlashMovie&) = delete;
    FlashMovie& operator=(const FlashMovie&) = delete;

    // Unloads, then makes the renderer and the sound handler for the output size. 0 when the renderer cannot be
    // made (the holder then has none).
    int CreateRenderer(bool renderToTarget, int32_t width, int32_t height);
    // Reads the movie's pack in the language setting into the holder; 0 when it is missing or too large.
    int LoadLanguagePack(const char* name);
    // Parses the held pack: the SWF data into a definition and root, the bitmap records to the renderer. 0 when
    // no pack is held or the pack is damaged (a count or length that passes its end: reported, no movie);
    // 1 otherwise, also when the SWF data does not parse (the holder then has no root and is never drawn).
    int Load();
    int LoadFile(const char* name);
    int Unload();
    void ReleaseMovie();
    // Runs the queued commands, then advances by frames of 1/30 s (none at 0). Without a root the commands wait.
    int Update(float frames);
    void Display();

    // Appends a packet (the holder takes it). A full queue is run on the calling thread first, so no command is
    // ever lost. Returns 0.
    int QueueCommand(FlashMovieCommand* packet);
    void QueuePlay() { QueueSimple(kFlashPlay); }
    void QueueStop() { QueueSimple(kFlashStop); }
    void QueueRestart() { QueueSimple(kFlashRestart); }
    void QueueGotoFrame(float frame);
    void QueueAdvance(float seconds);
    // With resultTypes (a writable buffer of at least 2 characters) the call runs at once and gives its result;
    // without, it is queued and 1 is returned.
    int CallFunction(char* resultTypes, const char* argumentTypes, const char* targetPath, const char* functionName,
                     const ScriptValueBlock* arguments, ScriptValueBlock* results);
    // Called with FlashLock held: 1 when the function was found and called.
    int CallFunctionNow(const char* targetPath, const char* functionName, const char* argumentTypes,
                        const ScriptValueBlock* arguments, char* resultTypes, ScriptValueBlock* results);
    // A position in fractions of the screen and the button word: a movie of its own target by its stage's
    // fractions (mouseX, mouseY), one on the frame back through its renderer's stage-to-viewport transform.
    void SetMouse(float x, float y, int32_t buttons);
    // Sets the stretch flag of a loaded movie's renderer (the stage stretched to both sides of its output).
    void SetStretch(bool stretch);
    int32_t GetMovieWidth() const;
    int32_t GetMovieHeight() const;

    size_t QueuedCommands();
    bool HasRoot() const { return m_definition && m_root; }
    vantalib::CMovieRoot* GetRoot() const { return m_root.Get(); }
    vantalib::CMovieDefinitionImpl* GetDefinition() const { return m_definition.Get(); }
    vantalib::CRenderer* GetRenderer() const { return m_renderer; }
    int32_t GetPackKind() const { return m_packKind; }
    int32_t GetMovieLanguage() const { return m_movieLanguage; }
    size_t GetPackSize() const { return m_pack.size(); }
    bool RendersToTarget() const { return m_renderToTarget; }
    uint32_t GetRenderTargetTexture() const;
    // The part of the output the last display drew into, in fractions (x0, y0, x1, y1); the whole output when the
    // renderer cannot say. False when it drew nothing.
    bool GetDrawnArea(float area[4]) const;
    // Draws since the movie loaded (triangle lists).
    uint64_t DrawnTriangleLists() const { return m_drawnLists; }
    // Stage-relative mouse position used by movies drawing into their own target; -1000 when none.
    float mouseX = -1000.0f, mouseY = -1000.0f;
    // The pack bytes (tests and the fuzz target fill them directly).
    std::vector<uint8_t>& PackData() { return m_pack; }
    // The language setting used by LoadLanguagePack (the registry's LANGUAGE by default).
    static int32_t (*LanguageSettingSource)();

private:
    void MakeCurrent();
    void QueueSimple(int32_t type);
    void RunCommands();
    void RunCommand(FlashMovieCommand& command);

    CriticalSection m_queueLock;
    std::deque<FlashMovieCommand*> m_queue;
    uint32_t m_queueLimit = kFlashQueueLimit;
    vantalib::CRenderer* m_renderer = nullptr;
    QenFlashSoundHandler* m_sound = nullptr;
    vantalib::CRef<vantalib::CMovieDefinitionImpl> m_definition;
    vantalib::CRef<vantalib::CMovieRoot> m_root;
    int32_t m_width = 0, m_height = 0;
    bool m_renderToTarget = false;
    std::vector<uint8_t> m_pack;
    std::vector<uint8_t> m_swf;  // the movie's bytes and their stream, kept while its definition lives
    std::unique_ptr<vantalib::CRAMStream> m_stream;
    int32_t m_packKind = 0;
    int32_t m_movieLanguage = 0;
    uint64_t m_drawnLists = 0;
};

// The global ActionScript number and the key object's state, under the lock.
void SetFlashGlobalNumber(const char* name, int32_t value);
void SetFlashKeyState(int32_t keyCode, bool down);
