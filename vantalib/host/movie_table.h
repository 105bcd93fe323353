#pragma once
// The least form of the front end's movie table over the hosted movie: the one loaded movie sits in
// slot 0 with a state (4 hidden, 5 playing, 6 finishing, 7 paused), and the calls the sequence keys
// and graph elements make find, show, hide, pause, resume, finish and step it. A sequence handed to
// a shown movie gets its rate back from its held rate when the movie ends (it finishes or is
// hidden). Until the front end's table exists, no other movie can be opened. Main thread only.
struct ZWSequence;

namespace vantalib {

constexpr int kMovieStateHidden = 4, kMovieStatePlaying = 5, kMovieStateFinishing = 6, kMovieStatePaused = 7;

// The slot of a loaded movie by name (case ignored; the "flash\" folder may be left out), -1 none.
int FindFlashMovie(const char* name);
// The slot of the movie, loading it when needed; -1 when no slot can take it.
int OpenFlashMovie(const char* name);
void PreloadFlashMovie(const char* name);
void ShowFlashMovie(ZWSequence* sequence, int slot, float start);
void HideFlashMovie(int slot);
void PauseFlashMovie(int slot);
void ResumeFlashMovie(int slot);
void FinishFlashMovie(int slot);
// One step of the slot: a finishing movie ends (hidden), giving its sequence back its rate.
void UpdateFlashMovieSlot(int slot, float dt);
// The slot's state, -1 for no slot.
int FlashMovieState(int slot);
// 1 once a movie that was playing has ended.
int IsFlashMovieDone(int slot);
// The front end's state tests (none yet: 0).
int TestFrontEndState(int number);

}  // namespace vantalib
