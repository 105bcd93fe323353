#pragma once
// The JPEG test corpus, encoded with libjpeg-turbo, and its reference decode with the accurate integer inverse
// DCT and plain (replicating) upsampling, as "djpeg -dct int -nosmooth" gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

struct JpegCorpusCase {
    const char* name;
    int width, height, components;  // 1 grey, 3 colour, 4 CMYK
    int h, v;                       // luma sampling of colour images
    int quality;
    bool progressive, optimise;
    int restartRows;
};

// The fuzz target's seeds, small images of every sampling, progressive and with restarts.
inline const JpegCorpusCase kJpegSeedCases[] = {
    {"grey", 16, 16, 1, 1, 1, 80, false, false, 0},
    {"h2v2", 24, 24, 3, 2, 2, 80, false, true, 0},
    {"h2v1", 17, 9, 3, 2, 1, 80, false, false, 1},
    {"h1v2", 8, 20, 3, 1, 2, 80, false, false, 0},
    {"progressive", 20, 20, 3, 2, 2, 80, true, false, 0},
    {"progressive-grey", 13, 13, 1, 1, 1, 80, true, false, 1},
};

// A test image with edges, gradients and noise, so every coefficient band is used.
inline std::vector<uint8_t> CorpusPixels(int w, int h, int components) {
    std::vector<uint8_t> p(size_t(w) * h * components);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < components; ++c) {
                seed = seed * 1103515245u + 12345u;
                int v = (x * 255 / (w > 1 ? w - 1 : 1)) * (c + 1) / 3 + ((x / 5 + y / 3) % 2) * 60 - (y * 40 / h);
                v += int((seed >> 16) % 24) - 12;
                p[(size_t(y) * w + x) * components + c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return p;
}

inline std::vector<uint8_t> EncodeCorpusJpeg(const JpegCorpusCase& c) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(c.width);
    cinfo.image_height = JDIMENSION(c.height);
    cinfo.input_components = c.components;
    cinfo.in_color_space = c.components == 1 ? JCS_GRAYSCALE : (c.components == 3 ? JCS_RGB : JCS_CMYK);
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, c.quality, TRUE);
    if (c.components == 3) {
        cinfo.comp_info[0].h_samp_factor = c.h;
        cinfo.comp_info[0].v_samp_factor = c.v;
    }
    cinfo.optimize_coding = c.optimise ? TRUE : FALSE;
    cinfo.restart_in_rows = c.restartRows;
    cinfo.dct_method = JDCT_ISLOW;
    if (c.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::vector<uint8_t> pixels = CorpusPixels(c.width, c.height, c.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(cinfo.next_scanline) * c.width * c.components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + outSize);
    free(out);
    return bytes;
}

// Samples of the reference decode (1 or 3 a pixel); empty when libjpeg refuses the bytes.
inline std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& bytes, int& w, int& h, int& components) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    w = int(cinfo.output_width);
    h = int(cinfo.output_height);
    components = cinfo.output_components;
    std::vector<uint8_t> out(size_t(w) * h * components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out[size_t(cinfo.output_scanline) * w * components];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}
