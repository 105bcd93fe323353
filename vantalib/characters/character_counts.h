#pragma once
// What a movie holds, by kind of character: the counts the host reports when it loads a movie.
#include <cstdint>

namespace vantalib {

class CMovieDefinitionImpl;

struct CCharacterCounts {
    int32_t shapes = 0, morphs = 0, fonts = 0, glyphs = 0, texts = 0, editTexts = 0, buttons = 0;
    int32_t bitmaps = 0, sounds = 0, sprites = 0;
};

CCharacterCounts CountCharacters(const CMovieDefinitionImpl& definition);

}  // namespace vantalib
