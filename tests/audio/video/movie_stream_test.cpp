// Decoding of the movie fixtures against the libraries called directly: the pictures against libvpx on the
// IVF copy of the video stream, the sound against libvorbisfile on the Ogg copy of the sound stream.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "audio/video/movie_sound.h"
#include "audio/video/movie_stream.h"

namespace {

std::string MovieStreamDataPath(const char* name) { return std::string(QENTARA_MOVIE_DATA) + "/" + name; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The three planes of a picture at its decoded size, rows packed.
std::vector<uint8_t> Packed(uint32_t w, uint32_t h, const uint8_t* const planes[3], const int32_t strides[3]) {
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; ++p) {
        const uint32_t pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
        for (uint32_t y = 0; y < ph; ++y) out.insert(out.end(), planes[p] + ptrdiff_t(y) * strides[p], planes[p] + ptrdiff_t(y) * strides[p] + pw);
    }
    return out;
}

// libvpx with the player's settings (post-processing, deblocking at level 1) on every frame of an IVF file.
std::vector<std::vector<uint8_t>> ReferencePictures(const std::string& ivf) {
    const std::vector<uint8_t> file = ReadFile(ivf);
    std::vector<std::vector<uint8_t>> out;
    ByteReader r(file.data(), file.size());
    uint16_t headerBytes = 0;
    if (!r.Seek(6) || !r.U16(headerBytes) || !r.Seek(headerBytes)) return out;
    vpx_codec_ctx_t ctx;
    vpx_codec_dec_cfg_t cfg{};
    if (vpx_codec_dec_init(&ctx, vpx_codec_vp8_dx(), &cfg, VPX_CODEC_USE_POSTPROC) != VPX_CODEC_OK) return out;
    vp8_postproc_cfg_t pp{VP8_DEBLOCK, 1, 0};
    vpx_codec_control(&ctx, VP8_SET_POSTPROC, &pp);
    uint32_t size;
    uint64_t pts;
    while (r.U32(size) && r.U64(pts)) {
        const uint8_t* frame = r.Take(size);
        if (!frame || vpx_codec_decode(&ctx, frame, size, nullptr, 0) != VPX_CODEC_OK) break;
        vpx_codec_iter_t it = nullptr;
        while (vpx_image_t* img = vpx_codec_get_frame(&ctx, &it)) {
            const uint8_t* planes[3] = {img->planes[0], img->planes[1], img->planes[2]};
            const int32_t strides[3] = {img->stride[0], img->stride[1], img->stride[2]};
            out.push_back(Packed(img->d_w, img->d_h, planes, strides));
        }
    }
    vpx_codec_destroy(&ctx);
    return out;
}

int Discard(const float* const*, uint32_t, void*) { return 1; }

// A fixture opened for its pictures, its sound thrown away.
void OpenForPictures(MovieStream& stream, const char* file) {
    ASSERT_EQ(stream.Open(MovieStreamDataPath(file).c_str()), 1);
    stream.SetSoundSink(Discard, nullptr);
    ASSERT_EQ(stream.StartVideoDecoder(), 1);
}

struct Pcm {
    std::vector<int16_t> samples;
    uint32_t channels = 0;
};
int Collect(const float* const* samples, uint32_t frames, void* user) {
    auto* pcm = static_cast<Pcm*>(user);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < pcm->channels; ++c) pcm->samples.push_back(MovieSampleToPcm(samples[c][f]));
    return 1;
}

}  // namespace

TEST(MovieStream, PicturesEqualLibvpxDecodingOfTheSameStream) {
    const std::vector<std::vector<uint8_t>> reference = ReferencePictures(MovieStreamDataPath("av_video.ivf"));
    ASSERT_EQ(reference.size(), 30u);
    MovieStream stream;
    OpenForPictures(stream, "av.webm");
    EXPECT_EQ(stream.Width(), 96u);
    EXPECT_EQ(stream.Height(), 54u);
    const uint8_t* data;
    uint32_t size;
    size_t n = 0;
    while (stream.ReadMovieFrame(&data, &size) == 1) {
        MoviePicture pic;
        ASSERT_EQ(stream.DecodeVideo(data, size, &pic), 1);
        ASSERT_LT(n, reference.size());
        EXPECT_EQ(Packed(pic.width, pic.height, pic.planes, pic.strides), reference[n]) << "picture " << n;
        ++n;
    }
    EXPECT_EQ(n, reference.size());
}

TEST(MovieStream, SoundEqualsLibvorbisDecodingWithinOneStep) {
    OggVorbis_File vf;
    FILE* f = std::fopen(MovieStreamDataPath("av_audio.ogg").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ov_open(f, &vf, nullptr, 0), 0);
    const vorbis_info* vi = ov_info(&vf, -1);
    Pcm reference;
    reference.channels = uint32_t(vi->channels);
    float** pcm;
    int section = 0;
    long n;
    while ((n = ov_read_float(&vf, &pcm, 4096, &section)) > 0) Collect(pcm, uint32_t(n), &reference);
    ov_clear(&vf);
    ASSERT_GT(reference.samples.size(), 40000u * 2);

    MovieStream stream;
    ASSERT_EQ(stream.Open(MovieStreamDataPath("av.webm").c_str()), 1);
    EXPECT_EQ(stream.Channels(), 2u);
    EXPECT_EQ(stream.Rate(), 44100u);
    Pcm ours;
    ours.channels = 2;
    stream.SetSoundSink(Collect, &ours);
    const uint8_t* data;
    uint32_t size;
    while (stream.ReadMovieFrame(&data, &size) == 1) {
    }
    // The player plays the last block whole; the Ogg reader trims it to the stream's length.
    ASSERT_GE(ours.samples.size(), reference.samples.size());
    int worst = 0;
    for (size_t i = 0; i < reference.samples.size(); ++i) worst = std::max(worst, std::abs(ours.samples[i] - reference.samples[i]));
    EXPECT_LE(worst, 1);
}

TEST(MovieStream, OpensOnlyFilesWhoseEveryTrackItCanPlay) {
    struct Case {
        const char* file;
        int opens;
    } cases[] = {
        {"av.webm", 1},          {"groups.webm", 1},       {"unknown_size.webm", 1}, {"odd_av.webm", 1},
        {"mono_audio.webm", 1},  // sound alone opens; with no picture the player ends at once
        {"odd_video.webm", 0},   // no Vorbis track
        {"three_tracks.webm", 0},  // an Opus track
        {"av.sub", 0},           {"missing.webm", 0},
    };
    for (const Case& c : cases) {
        MovieStream stream;
        EXPECT_EQ(stream.Open(MovieStreamDataPath(c.file).c_str()), c.opens) << c.file;
    }
    MovieStream none;
    EXPECT_EQ(none.Open(""), 0);
    EXPECT_EQ(none.Open(nullptr), 0);
}

TEST(MovieStream, OddPicturesHaveChromaOfHalfTheSizeRoundedUp) {
    MovieStream stream;
    OpenForPictures(stream, "odd_av.webm");
    EXPECT_EQ(stream.Channels(), 1u);
    EXPECT_EQ(stream.Rate(), 22050u);
    const uint8_t* data;
    uint32_t size;
    ASSERT_EQ(stream.ReadMovieFrame(&data, &size), 1);
    MoviePicture pic;
    ASSERT_EQ(stream.DecodeVideo(data, size, &pic), 1);
    EXPECT_EQ(pic.width, 65u);
    EXPECT_EQ(pic.height, 37u);
    EXPECT_GE(pic.strides[1], 33);
}
