#pragma once
// An opened cut-scene movie: the WebM reader over the file, the VP8 decoder of its video track and the Vorbis
// decoder of its sound track. Video frames are handed out one at a time; the sound of every packet read on
// the way is decoded at once and given to the sound sink (the movie's wave output unless replaced).
// Used by one thread.
#include <cstdint>
#include <cstdio>

#include "audio/video/webm_reader.h"

// A decoded picture: three 8-bit planes, chroma at half size rounded up.
struct MoviePicture {
    uint32_t width = 0, height = 0;
    const uint8_t* planes[3] = {};
    int32_t strides[3] = {};
};

// Receives n frames of planar float samples; 1, or 0 to end playback.
using MovieSoundSink = int (*)(const float* const* samples, uint32_t frames, void* user);

struct MovieStreamDecoders;

class MovieStream {
public:
    MovieStream() = default;
    ~MovieStream() { Close(); }
    MovieStream(const MovieStream&) = delete;
    MovieStream& operator=(const MovieStream&) = delete;

    // Opens the file and checks every track: VP8 video with readable parameters, Vorbis sound whose header
    // packets the decoder takes and whose parameters match them; any other track refuses the file. Makes the
    // Vorbis decoder. 1, or 0 (everything released) when the file cannot play.
    int Open(const char* path);
    // The VP8 decoder with post-processing (deblocking, level 1). 1, or 0.
    int StartVideoDecoder();
    void Close();

    // The next video frame: 1 with its bytes (valid until the next call), 0 when none is left, -1 when the
    // file is damaged or the sound failed.
    int ReadMovieFrame(const uint8_t** data, uint32_t* size);
    // 1 with the picture (valid until the next decode), 0 when the decoder gave none, -1 on a decoder error.
    int DecodeVideo(const uint8_t* data, uint32_t size, MoviePicture* picture);

    bool HasVideo() const { return m_videoTrack >= 0; }
    bool HasSound() const { return m_audioTrack >= 0; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Channels() const { return m_channels; }
    uint32_t Rate() const { return m_rate; }
    void SetSoundSink(MovieSoundSink sink, void* user) {
        m_sink = sink;
        m_sinkUser = user;
    }

private:
    int DecodeSound(const WebmPacket& packet);

    FILE* m_file = nullptr;
    WebmReader* m_reader = nullptr;
    MovieStreamDecoders* m_dec = nullptr;
    int m_videoTrack = -1, m_audioTrack = -1;
    uint32_t m_width = 0, m_height = 0, m_channels = 0, m_rate = 0;
    WebmPacket* m_packet = nullptr;  // the video packet being handed out
    uint32_t m_nextFrame = 0;
    int64_t m_packetNumber = 0;
    MovieSoundSink m_sink = nullptr;
    void* m_sinkUser = nullptr;
};
