#pragma once
// Full-screen cut-scenes: the movie name becomes the ".webm" file and its ".sub" subtitles, the game's sounds
// pause around the movie player, and while it plays the subtitle of the moment is chosen, the full-screen HUD
// movie draws over the picture, and the pads and the escape key may skip it.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kMovieSubtitleTextSize = 256;
constexpr size_t kMovieNameSize = 260;

struct MovieSubtitle {
    uint32_t start;  // first millisecond of the line
    uint32_t end;    // first millisecond after it
    char text[kMovieSubtitleTextSize];
};

// The caller's movie record: the ".webm" name is built in it, and playing is set while the movie plays.
struct MoviePlayerRecord {
    char name[kMovieNameSize];
    int32_t playing;
};

// Entries of a ".sub" text: "{start,end,WORD}" with the integers in %i notation and one word without blanks
// (at most 255 characters; a longer word is cut). A brace pair whose text does not match adds nothing; a '{'
// without a '}' after it ends the scan; after an entry the scan resumes three characters past its '}' (so the
// CR LF after it is never taken for a brace), never past the end.
void ParseMovieSubtitles(const char* text, size_t size, std::vector<MovieSubtitle>& out);

// Reads the subtitles of a movie name (its last four characters replaced by ".sub") through the file layer,
// when the game's subtitle option is on. The current subtitle becomes none.
void LoadMovieSubtitles(const char* movieName);
void FreeMovieSubtitles();
const std::vector<MovieSubtitle>& MovieSubtitles();
// The text of the current subtitle; null when there is none.
const char* GetCurrentSubtitleText();

// Before each picture, with the milliseconds since the movie started: chooses the subtitle of the moment and
// advances the HUD movie, polls the pads and the keyboard; 1 when the viewer skipped the movie.
int UpdateMovieSubtitlesAndSkip(uint32_t elapsedMs);
// After each picture, with its rectangle {left, top, right, bottom} in pixels: the HUD movie draws the
// current subtitle over it.
void DrawMovieSubtitles(const int32_t rect[4]);

// The front end's full-screen HUD movie ("flash\hud_fullscreen" on layer 0); null hooks: no HUD movie.
struct FullScreenHudHooks {
    int (*isLoaded)() = nullptr;
    void (*advance)(int frames) = nullptr;
    // Sets the movie's video-overlay flag and overlay rectangle, displays its root when it plays, clears the flag.
    void (*displayOverlay)(const float rect[4]) = nullptr;
};
extern FullScreenHudHooks FullScreenHud;

// The front end's movie input: suspended when a movie starts (the game's next update resumes it, releasing every
// key); null: nothing to suspend.
struct MovieFlashInputHooks {
    void (*suspend)() = nullptr;
};
extern MovieFlashInputHooks MovieFlashInput;

// Pausing and resuming the game's sounds around a movie; the defaults pause and resume the engine's voices.
struct MovieSoundPauseHooks {
    void (*pauseAll)() = nullptr;
    void (*resume)() = nullptr;
};
extern MovieSoundPauseHooks MovieSoundPause;

// "unskippablecutscenes" of "dedevirud.config", read at game start.
extern int32_t UnskippableCutscenes;
void ReadMovieSettings();

// Plays a movie name full screen (".fmv" or any four-character ending becomes ".webm"): 0 when the name is
// empty or the movie was played (or could not be), 1 when "videoplayback" of "dedevirud.config" is 0.
int PlayFullScreenVideo(const char* movieName, MoviePlayerRecord* record);
// The name the game's movie functions build: "fmv\NAME" with ".fmv" appended unless the name holds it.
void BuildFmvName(const char* name, char* out, size_t size);
