// Subtitle files of full-screen movies (".sub" texts).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/video/full_screen_movie.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<MovieSubtitle> entries;
    // Exactly the bytes, with nothing after them: the parser must stay inside.
    std::vector<char> text(data, data + size);
    ParseMovieSubtitles(text.data(), text.size(), entries);
    if (entries.size() > size / 6 + 1) std::abort();
    for (const MovieSubtitle& s : entries)
        if (!s.text[0] || !std::memchr(s.text, 0, sizeof s.text)) std::abort();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("lines", "{100,400,LINE_ONE}\r\n{400,900,LINE_TWO}\r\n");
    seeds.AddText("forms", "{0x10,020,A}{x,y}\r\n{-1, 2,B} {3,4,C}\r\n{5,6,");
}
