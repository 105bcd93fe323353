#pragma once
// JPEG decoder over a byte stream (render/jpeg_decoder_stream.h): Huffman-coded sequential (baseline, extended 8-bit) and progressive images, delivered one scanline
// at a time as grey (1 byte a pixel) or R, G, B and an unwritten fourth byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/jpeg_decoder_stream.h"

// Error codes; the status keeps the first one.
enum JpegError : int32_t {
    kJpegBadDhtCounts = -200,
    kJpegBadDhtIndex = -201,
    kJpegBadDhtMarker = -202,
    kJpegBadDqtMarker = -203,
    kJpegBadDqtTable = -204,
    kJpegBadPrecision = -205,
    kJpegBadHeight = -206,
    kJpegBadWidth = -207,
    kJpegTooManyComponents = -208,
    kJpegBadSofLength = -209,
    kJpegBadVariableMarker = -210,
    kJpegBadDriLength = -211,
    kJpegBadSosLength = -212,
    kJpegBadSosComponentId = -213,
    kJpegNoArithmeticSupport = -215,
    kJpegUnexpectedMarker = -216,
    kJpegNotJpeg = -217,
    kJpegUnsupportedMarker = -218,
    kJpegBadDqtLength = -219,
    kJpegUndefinedHuffmanTable = -223,
    kJpegUnsupportedColourspace = -225,
    kJpegUnsupportedSampling = -226,
    kJpegDecodeError = -227,
    kJpegBadRestartMarker = -228,
    kJpegAssertionError = -229,
    kJpegBadSosSpectral = -230,
    kJpegBadSosSuccessive = -231,
    kJpegStreamReadError = -232,
    kJpegNotEnoughMemory = -233,
};

class JpegDecoder {
public:
    explicit JpegDecoder(jpeg_decoder_stream* stream);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    int32_t GetStatus() const { return m_status; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetComponentCount() const { return m_componentCount; }
    int32_t GetBytesPerPixel() const { return m_componentCount == 1 ? 1 : 4; }
    bool IsProgressive() const { return m_progressive; }

    // 0 on success (also when already begun), -1 on error.
    int32_t BeginDecoding();
    // 0 with the next scanline, 1 once every line was delivered, -1 on error.
    int32_t Decode(const void** scanline, uint32_t* length);

    struct Huffman;
    // The entropy-coded bits not yet used, from the top of the buffer; below them it holds zeros.
    struct Bits {
        uint64_t buffer = 0;
        int32_t count = 0;
    };

private:
    struct Component {
        int32_t id = 0, h = 1, v = 1, quant = 0, dcTable = 0, acTable = 0;
        int32_t blocksWide = 0, blocksHigh = 0;  // blocks over the padded MCU grid
        uint32_t dcPrediction = 0;  // only its low 16 bits reach a coefficient
        std::vector<int16_t> coefficients;  // progressive: 64 a block over the padded grid
    };

    void Stop(int32_t code);
    bool Failed() const { return m_status != 0; }
    void FillInput();
    uint32_t NextByte();
    uint32_t ReadHeaderWord();
    uint32_t ReadHeaderByte() { return NextByte(); }
    void SkipVariableMarker();
    void ReadDht();
    void ReadDqt();
    void ReadSof();
    void ReadDri();
    void ReadSos();
    int32_t NextMarker();
    int32_t ProcessMarkers();
    void LocateSoi();
    void LocateSof();
    bool LocateSos();

    Bits Refill(Bits b);
    Bits RefillBytes(Bits b);
    void MarkFill(const Bits& b);
    void ResetBits();
    int32_t FindRestartMarker();
    uint32_t GetBits(int32_t n);
    int32_t Receive(int32_t s);
    int32_t DecodeHuffman(const Huffman& table);
    void ProcessRestart();
    void StartScan();
    bool MakeHuffmanTable(int32_t index);

    void DecodeSequentialMcuRow();
    template <bool Track>
    void DecodeBlockSequential(int16_t* block, Component& c);
    void DecodeProgressiveImage();
    void DecodeScan();
    void DecodeDcFirst(Component& c, int16_t* block);
    void DecodeDcRefine(int16_t* block);
    void DecodeAcFirst(Component& c, int16_t* block);
    void DecodeAcRefine(Component& c, int16_t* block);
    void ReconstructMcuRow(int32_t mcuRow);

    jpeg_decoder_stream* m_stream;
    int32_t m_status = 0;
    bool m_begun = false;
    bool m_progressive = false;
    int32_t m_width = 0, m_height = 0, m_componentCount = 0;
    Component m_components[4];
    int32_t m_maxH = 1, m_maxV = 1;
    uint16_t m_quant[4][64] = {};
    int16_t m_quantLimits[4][64] = {};  // per table, the coefficients the wide inverse DCT takes
    bool m_quantDefined[4] = {};
    uint8_t m_huffBits[8][17] = {};
    uint8_t m_huffValues[8][256] = {};
    bool m_huffDefined[8] = {};
    Huffman* m_huffman[8] = {};
    int32_t m_restartInterval = 0, m_restartsLeft = 0, m_nextRestart = 0;

    uint8_t m_input[4096];
    int32_t m_inputPos = 0, m_inputCount = 0;
    bool m_eof = false;
    bool m_feedEoi = false;  // past the end: alternate 0xFF and 0xD9
    Bits m_bits;
    int64_t m_dataBytes = 0;        // entropy-coded bytes taken into the bits since the scan or restart
    int64_t m_lastFillConsumed = 0; // bits used before the last decode step
    int32_t m_pendingMarker = 0;  // a marker met inside entropy data
    int32_t m_pushedMarker = 0;   // the marker that ended the header read

    // Current scan.
    int32_t m_scanCount = 0;
    int32_t m_scanComponents[4] = {};
    int32_t m_spectralStart = 0, m_spectralEnd = 63, m_approxHigh = 0, m_approxLow = 0;
    int32_t m_eobRun = 0;

    // Geometry and output.
    int32_t m_scanType = 0;
    int32_t m_mcuWidth = 8, m_mcuHeight = 8, m_mcusWide = 0, m_mcusHigh = 0;
    int32_t m_mcuRow = 0;
    std::vector<int16_t> m_mcuRowCoefficients;  // sequential: one MCU row of blocks, component by component
    std::vector<uint8_t> m_planes[3];           // one MCU row of samples per component
    int32_t m_planeStride[3] = {};
    std::vector<uint8_t> m_rows[2];
    int32_t m_rowsReady = 0, m_rowNext = 0;
    int32_t m_mcuRowLine = 0;  // next line within the current MCU row
    int32_t m_linesLeft = 0;
    uint32_t m_scanlineLength = 0;
    int32_t m_crR[256], m_cbB[256], m_crG[256], m_cbG[256];
};
