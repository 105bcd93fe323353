#include "audio/video/movie_stream.h"

#include <vorbis/codec.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cmath>
#include <new>

#include "audio/video/movie_sound.h"

struct MovieStreamDecoders {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    bool synthesis = false, blockMade = false;
    vpx_codec_ctx_t vpx;
    bool vpxMade = false;
    vpx_codec_iter_t iter = nullptr;
};

namespace {

int FileRead(void* dst, size_t n, void* user) {
    FILE* f = static_cast<FILE*>(user);
    if (std::fread(dst, 1, n, f) == n) return 1;
    return std::ferror(f) ? -1 : 0;
}
int FileSeek(int64_t offset, int origin, void* user) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    return fseeko(static_cast<FILE*>(user), off_t(offset), whence) == 0 ? 0 : -1;
}
int64_t FileTell(void* user) { return int64_t(ftello(static_cast<FILE*>(user))); }

int WriteToMovieSound(const float* const* samples, uint32_t frames, void*) {
    return MovieSoundOutput::Write(samples, frames);
}

}  // namespace

int MovieStream::Open(const char* path) {
    Close();
    if (!path || !*path) return 0;
    m_file = std::fopen(path, "rb");
    if (!m_file) return 0;
    WebmIo io{FileRead, FileSeek, FileTell, m_file};
    m_dec = new (std::nothrow) MovieStreamDecoders();
    if (!m_dec || WebmReader::Open(io, &m_reader) != 0) {
        Close();
        return 0;
    }
    vorbis_info_init(&m_dec->info);
    vorbis_comment_init(&m_dec->comment);
    bool usable = true;
    for (int t = 0; t < m_reader->GetTrackCount() && usable; ++t) {
        const int type = m_reader->GetTrackType(t);
        // A later track of a kind replaces the one remembered; a second Vorbis track's headers are refused.
        if (type == kWebmTrackVideo) {
            WebmVideoParams v{};
            usable = m_reader->GetTrackCodec(t) == kWebmCodecVp8 && m_reader->GetVideoParams(t, &v) == 0 &&
                     v.width > 0 && v.height > 0 && v.width <= 16384 && v.height <= 16384;
            m_videoTrack = t;
            m_width = v.width;
            m_height = v.height;
        } else if (type == kWebmTrackAudio) {
            WebmAudioParams a;
            // The first three codec data packets are the Vorbis headers; the synthesis needs all three.
            const int count = m_reader->GetCodecDataCount(t) < 3 ? m_reader->GetCodecDataCount(t) : 3;
            usable = m_reader->GetTrackCodec(t) == kWebmCodecVorbis && count == 3;
            for (int j = 0; j < count && usable; ++j) {
                const uint8_t* data = nullptr;
                size_t size = 0;
                if (m_reader->GetCodecData(t, j, &data, &size) != 0) {
                    usable = false;
                    break;
                }
                ogg_packet op{};
                op.packet = const_cast<unsigned char*>(data);
                op.bytes = long(size);
                op.b_o_s = j == 0;
                op.packetno = j;
                usable = vorbis_synthesis_headerin(&m_dec->info, &m_dec->comment, &op) == 0;
            }
            usable = usable && m_reader->GetAudioParams(t, &a) == 0;
            // The output is laid out from the track's parameters; the decoder must give exactly those channels.
            usable = usable && a.channels == uint32_t(m_dec->info.channels) && a.channels >= 1 && a.channels <= 8 &&
                     a.rate >= 1000.0 && a.rate <= 384000.0;
            m_audioTrack = t;
            m_packetNumber = count;
            if (usable) {
                m_channels = a.channels;
                m_rate = uint32_t(std::lround(a.rate));
            }
        } else {
            usable = false;
        }
    }
    if (usable && m_audioTrack >= 0) {
        usable = vorbis_synthesis_init(&m_dec->dsp, &m_dec->info) == 0;
        m_dec->synthesis = usable;
        usable = usable && vorbis_block_init(&m_dec->dsp, &m_dec->block) == 0;
        m_dec->blockMade = usable;
    }
    if (!usable || m_audioTrack < 0) {
        Close();
        return 0;
    }
    if (!m_sink) m_sink = WriteToMovieSound;
    return 1;
}

int MovieStream::StartVideoDecoder() {
    if (!m_dec || m_dec->vpxMade) return m_dec ? 1 : 0;
    vpx_codec_dec_cfg_t cfg{};
    if (vpx_codec_dec_init(&m_dec->vpx, vpx_codec_vp8_dx(), &cfg, VPX_CODEC_USE_POSTPROC) != VPX_CODEC_OK) return 0;
    m_dec->vpxMade = true;
    vp8_postproc_cfg_t pp{VP8_DEBLOCK, 1, 0};
    if (vpx_codec_control(&m_dec->vpx, VP8_SET_POSTPROC, &pp) != VPX_CODEC_OK) return 0;
    return 1;
}

void MovieStream::Close() {
    WebmReader::FreePacket(m_packet);
    m_packet = nullptr;
    m_nextFrame = 0;
    if (m_reader) m_reader->Close();
    m_reader = nullptr;
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    if (m_dec) {
        if (m_dec->vpxMade) vpx_codec_destroy(&m_dec->vpx);
        if (m_dec->blockMade) vorbis_block_clear(&m_dec->block);
        if (m_dec->synthesis) vorbis_dsp_clear(&m_dec->dsp);
        vorbis_comment_clear(&m_dec->comment);
        vorbis_info_clear(&m_dec->info);
        delete m_dec;
        m_dec = nullptr;
    }
    m_videoTrack = m_audioTrack = -1;
    m_width = m_height = m_channels = m_rate = 0;
    m_packetNumber = 0;
}

int MovieStream::DecodeSound(const WebmPacket& packet) {
    for (uint32_t f = 0; f < packet.frameCount; ++f) {
        ogg_packet op{};
        op.packet = packet.frames[f].data;
        op.bytes = long(packet.frames[f].size);
        op.packetno = m_packetNumber++;
        if (vorbis_synthesis(&m_dec->block, &op) != 0 || vorbis_synthesis_blockin(&m_dec->dsp, &m_dec->block) != 0)
            return 0;
        float** pcm = nullptr;
        int n;
        while ((n = vorbis_synthesis_pcmout(&m_dec->dsp, &pcm)) > 0) {
            if (!m_sink(pcm, uint32_t(n), m_sinkUser)) return 0;
            vorbis_synthesis_read(&m_dec->dsp, n);
        }
    }
    return 1;
}

int MovieStream::ReadMovieFrame(const uint8_t** data, uint32_t* size) {
    if (!m_reader) return -1;
    while (!m_packet || m_nextFrame >= m_packet->frameCount) {
        WebmReader::FreePacket(m_packet);
        m_packet = nullptr;
        m_nextFrame = 0;
        WebmPacket* p = nullptr;
        const int r = m_reader->ReadPacket(&p);
        if (r != 1) return r;
        if (p->track == m_audioTrack) {
            const int ok = DecodeSound(*p);
            WebmReader::FreePacket(p);
            if (!ok) return -1;
        } else if (p->track == m_videoTrack) {
            m_packet = p;
        } else {
            WebmReader::FreePacket(p);
        }
    }
    const WebmFrame& f = m_packet->frames[m_nextFrame++];
    *data = f.data;
    *size = f.size;
    return 1;
}

int MovieStream::DecodeVideo(const uint8_t* data, uint32_t size, MoviePicture* picture) {
    if (!m_dec || !m_dec->vpxMade) return -1;
    if (vpx_codec_decode(&m_dec->vpx, data, size, nullptr, 25000) != VPX_CODEC_OK) return -1;
    m_dec->iter = nullptr;
    vpx_image_t* img = vpx_codec_get_frame(&m_dec->vpx, &m_dec->iter);
    if (!img) return 0;
    if (img->fmt != VPX_IMG_FMT_I420) return -1;
    picture->width = img->d_w;
    picture->height = img->d_h;
    for (int p = 0; p < 3; ++p) {
        picture->planes[p] = img->planes[p];
        picture->strides[p] = img->stride[p];
    }
    return 1;
}
