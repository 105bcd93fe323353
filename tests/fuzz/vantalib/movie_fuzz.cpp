// Feeds arbitrary bytes to the movie reader and plays what loads: the first byte picks the frames
// a goto visits, the rest is the compiled movie. A loaded movie advances a few frames with the
// mouse moving, goes to frames both ways and is drawn through a renderer that draws nothing.
#include <cstddef>
#include <cstdint>

#include "vantalib/host/movie_host.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/sprite_instance.h"
#include "vantalib/movie/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantalib;
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    CNullRenderer renderer;
    SetCurrentRenderer(&renderer);
    CRAMStream stream(data + 1, uint32_t(size - 1));
    if (CMovieDefinitionImpl* definition = CreateMovieDefinition(stream)) {
        CMovieRoot* root = definition->CreateInstance();
        root->SetViewport(0, 0, 640, 480);
        for (int i = 0; i < 6; ++i) {
            root->NotifyMouseState(i * 7, i * 5, i & 1);
            root->Advance(1.0f / 30.0f);
            root->Display();
        }
        const int32_t frames = definition->GetFrameCount();
        if (frames > 0) {
            root->GotoFrame(pick % frames, false);
            root->GotoFrame(0, false);
            root->GotoFrame(frames - 1, false);
            root->GotoFrame(pick % frames, false);
        }
        root->Display();
        root->DropRef();
        definition->DropRef();
    }
    ProcessActionQueue();
    SetCurrentRenderer(nullptr);
    return 0;
}
