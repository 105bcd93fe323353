#include "audio/video/full_screen_movie.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/ini_file.h"
#include "app/input.h"
#include "app/main_loop.h"
#include "audio/engine/audio_engine.h"
#include "audio/video/movie_player.h"
#include "game/game_flow.h"

FullScreenHudHooks FullScreenHud;
MovieFlashInputHooks MovieFlashInput;
MovieSoundPauseHooks MovieSoundPause;
int32_t UnskippableCutscenes = 0;

namespace {

std::vector<MovieSubtitle> g_subtitles;
int32_t g_current = -1;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One integer in %i notation (blanks before it skipped) within [p, end); false when none stands there.
bool ReadInteger(const char*& p, const char* end, uint32_t* out) {
    while (p < end && IsBlank(*p)) ++p;
    char digits[40];
    size_t n = 0;
    while (p + n < end && n + 1 < sizeof digits && (std::isalnum(static_cast<unsigned char>(p[n])) || p[n] == '-' || p[n] == '+'))
        digits[n] = p[n], ++n;
    digits[n] = 0;
    char* stop = nullptr;
    errno = 0;
    const long long v = std::strtoll(digits, &stop, 0);
    if (stop == digits) return false;
    p += stop - digits;
    *out = uint32_t(v);
    return true;
}

// "start,end,WORD" in [p, end).
bool ReadEntry(const char* p, const char* end, MovieSubtitle* out) {
    if (!ReadInteger(p, end, &out->start) || p >= end || *p++ != ',') return false;
    if (!ReadInteger(p, end, &out->end) || p >= end || *p++ != ',') return false;
    while (p < end && IsBlank(*p)) ++p;
    size_t n = 0;
    // The text ends at a zero byte, as a C text would.
    while (p + n < end && p[n] && !IsBlank(p[n]) && n + 1 < kMovieSubtitleTextSize) {
        out->text[n] = p[n];
        ++n;
    }
    out->text[n] = 0;
    return n > 0;
}

void PauseVoices() { PauseAllVoices(1); }
void ResumeVoices() { PauseAllVoices(0); }

bool AnyPadButton() {
    for (int slot = 0; slot < 8; ++slot)
        for (int b = 0; b < 4; ++b)
            if (PadStates[slot].buttons[b]) return true;
    return false;
}

}  // namespace

void ParseMovieSubtitles(const char* text, size_t size, std::vector<MovieSubtitle>& out) {
    size_t at = 0;
    while (at < size) {
        const void* open = std::memchr(text + at, '{', size - at);
        if (!open) return;
        const size_t o = size_t(static_cast<const char*>(open) - text);
        const void* close = std::memchr(text + o + 1, '}', size - o - 1);
        if (!close) return;
        const size_t c = size_t(static_cast<const char*>(close) - text);
        MovieSubtitle s{};
        if (ReadEntry(text + o + 1, text + c, &s)) out.push_back(s);
        at = std::min(size, c + 3);
    }
}

void LoadMovieSubtitles(const char* movieName) {
    if (!GameOptions.subtitles) return;
    g_current = -1;
    g_subtitles.clear();
    if (!movieName) return;
    std::string name(movieName);
    name = name.substr(0, name.size() >= 4 ? name.size() - 4 : name.size()) + ".sub";
    std::vector<uint8_t> bytes;
    if (EngineFileReadWhole(name.c_str(), bytes) != 1) return;
    ParseMovieSubtitles(reinterpret_cast<const char*>(bytes.data()), bytes.size(), g_subtitles);
}

void FreeMovieSubtitles() {
    g_subtitles.clear();
    g_subtitles.shrink_to_fit();
    g_current = -1;
}

const std::vector<MovieSubtitle>& MovieSubtitles() { return g_subtitles; }

const char* GetCurrentSubtitleText() {
    if (g_current < 0 || size_t(g_current) >= g_subtitles.size()) return nullptr;
    return g_subtitles[size_t(g_current)].text;
}

int UpdateMovieSubtitlesAndSkip(uint32_t t) {
    if (FullScreenHud.isLoaded && FullScreenHud.isLoaded()) {
        g_current = -1;
        for (size_t i = 0; i < g_subtitles.size(); ++i)
            if (g_subtitles[i].start <= t && t < g_subtitles[i].end) {
                g_current = int32_t(i);
                break;
            }
        if (!g_subtitles.empty() && FullScreenHud.advance) FullScreenHud.advance(1);
    }
    // The main loop does not run during a movie: the window's events are taken here.
    HandleEvents();
    for (int slot = 0; slot < 8; ++slot) UpdatePadState(slot);
    if (UnskippableCutscenes) return 0;
    PollKeyboard();
    if (KeyboardState[kKeyEscape]) return 1;
    FlagActiveActions(CurrentActionSet);
    return AnyPadButton() ? 1 : 0;
}

void DrawMovieSubtitles(const int32_t rect[4]) {
    if (g_current < 0 || !FullScreenHud.displayOverlay) return;
    const float r[4] = {float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3])};
    FullScreenHud.displayOverlay(r);
}

void ReadMovieSettings() { UnskippableCutscenes = GetIniSetting("dedevirud.config", "unskippablecutscenes", 0); }

int PlayFullScreenVideo(const char* movieName, MoviePlayerRecord* record) {
    if (!movieName || !*movieName) return 0;
    LoadMovieSubtitles(movieName);
    if (MovieFlashInput.suspend) MovieFlashInput.suspend();
    (MovieSoundPause.pauseAll ? MovieSoundPause.pauseAll : PauseVoices)();
    MoviePlayedFlag = 1;
    MoviePlayerRecord local{};
    if (!record) record = &local;
    record->playing = 1;
    const size_t len = std::strlen(movieName);
    const size_t keep = std::min(len >= 4 ? len - 4 : len, kMovieNameSize - 6);
    std::memcpy(record->name, movieName, keep);
    std::memcpy(record->name + keep, ".webm", 6);
    int result = 1;
    if (GetIniSetting("dedevirud.config", "videoplayback", 1) != 0) {
        std::string path;
        if (ResolveLoosePath(GetDataRoot(), record->name, path)) WebmVideoPlayer(path.c_str());
        else ConsolePrint("Movie \"%s\" not found\n", record->name);
        result = 0;
    }
    record->playing = 0;
    FreeMovieSubtitles();
    (MovieSoundPause.resume ? MovieSoundPause.resume : ResumeVoices)();
    return result;
}

void BuildFmvName(const char* name, char* out, size_t size) {
    if (!size) return;
    const bool hasExtension = name && std::strstr(name, ".fmv");
    std::snprintf(out, size, "fmv\\%s%s", name ? name : "", hasExtension ? "" : ".fmv");
}
