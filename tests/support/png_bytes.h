// PNG files for the tests, built in memory: single chunks by hand (length, type, data, CRC),
// zlib streams, and whole images by libpng's own writer from rows as a PNG stores them
// (samples packed into bytes below 8 bits, 16-bit samples big-endian). Header only; links with
// libpng and zlib.
#ifndef SV_TESTS_SUPPORT_PNG_BYTES_H
#define SV_TESTS_SUPPORT_PNG_BYTES_H

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace svtest {

inline std::string PngBigEndian32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

inline std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// One chunk: length, type, data and the CRC of type and data (crcXor 0), or a wrong CRC.
inline std::string PngChunk(const std::string& type, const std::string& data, std::uint32_t crcXor = 0) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return PngBigEndian32(static_cast<std::uint32_t>(data.size())) + typed +
           PngBigEndian32(static_cast<std::uint32_t>(crc) ^ crcXor);
}

// A chunk header declaring `length` bytes of data, followed by nothing.
inline std::string PngChunkHeader(const std::string& type, std::uint32_t length) {
    return PngBigEndian32(length) + type;
}

inline std::string PngIhdr(std::uint32_t width, std::uint32_t height, int depth = 8, int colourType = PNG_COLOR_TYPE_RGB,
                           bool interlaced = false) {
    const char tail[5] = {static_cast<char>(depth), static_cast<char>(colourType), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    return PngChunk("IHDR", PngBigEndian32(width) + PngBigEndian32(height) + std::string(tail, 5));
}

inline std::string PngIend() { return PngChunk("IEND", ""); }

// A zlib stream of the bytes (level 0 to 9).
inline std::string PngDeflate(const std::string& raw, int level = 9) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), level) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

// Offset of the n-th chunk of the type (0: the first), or npos.
inline std::size_t PngChunkOffset(const std::string& png, const std::string& type, int nth = 0) {
    for (std::size_t pos = 8; pos + 8 <= png.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = (length << 8) | std::uint8_t(png[pos + i]);
        if (png.compare(pos + 4, 4, type) == 0 && nth-- == 0) return pos;
        pos += std::size_t(length) + 12;
    }
    return std::string::npos;
}

// The file with `bytes` put in front of its first chunk of the type.
inline std::string PngInsertBefore(const std::string& png, const std::string& type, const std::string& bytes) {
    const std::size_t pos = PngChunkOffset(png, type);
    return pos == std::string::npos ? png : png.substr(0, pos) + bytes + png.substr(pos);
}

// Samples a pixel of the colour type holds: grey and palette 1, grey and alpha 2, RGB 3, RGBA 4.
inline int PngChannels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

// One row as a PNG stores it: the samples (each below 2^depth) big-endian, two bytes each at
// depth 16, one at 8, several to a byte below 8 (the last byte filled up with zero bits).
inline std::string PngRow(const std::vector<unsigned>& samples, int depth) {
    std::string row;
    unsigned bits = 0, pending = 0;
    for (const unsigned sample : samples) {
        if (depth == 16) {
            row.push_back(static_cast<char>(sample >> 8));
            row.push_back(static_cast<char>(sample & 0xFF));
        } else if (depth == 8) {
            row.push_back(static_cast<char>(sample));
        } else {
            pending = (pending << depth) | sample;
            bits += static_cast<unsigned>(depth);
            if (bits == 8) {
                row.push_back(static_cast<char>(pending));
                bits = pending = 0;
            }
        }
    }
    if (bits > 0) row.push_back(static_cast<char>(pending << (8 - bits)));
    return row;
}

// An image as a PNG stores it, for PngEncode.
struct PngPixels {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int depth = 8;                                // bits a sample: 1, 2, 4, 8, 16
    int colourType = PNG_COLOR_TYPE_RGB;          // PNG_COLOR_TYPE_*
    bool interlaced = false;                      // Adam7
    std::vector<std::string> rows;                // each row's bytes, as stored
    std::vector<png_color> palette;               // PLTE
    std::vector<png_byte> paletteAlpha;           // tRNS of a palette image
    bool transparentColour = false;               // tRNS of a grey or RGB image
    png_color_16 transparent = {0, 0, 0, 0, 0};
    int level = 9;                                // zlib level
};

namespace detail {

inline void PngWriteToString(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
inline void PngFlushNothing(png_structp) {}
[[noreturn]] inline void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void PngWriteWarning(png_structp, png_const_charp) {}

}  // namespace detail

// The PNG libpng's writer makes of the pixels (its own filter choice); empty when it refuses.
inline std::string PngEncode(const PngPixels& pixels) {
    std::string out;
    std::vector<png_bytep> rows;
    for (const std::string& row : pixels.rows) rows.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(row.data())));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::PngWriteError, detail::PngWriteWarning);
    if (png == nullptr) return std::string();
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || rows.size() != pixels.height || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, detail::PngWriteToString, detail::PngFlushNothing);
    png_set_benign_errors(png, 1);  // palette indices beyond the palette are written, with a warning
    png_set_compression_level(png, pixels.level);
    png_set_IHDR(png, info, pixels.width, pixels.height, pixels.depth, pixels.colourType,
                 pixels.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!pixels.palette.empty())
        png_set_PLTE(png, info, pixels.palette.data(), static_cast<int>(pixels.palette.size()));
    if (!pixels.paletteAlpha.empty())
        png_set_tRNS(png, info, pixels.paletteAlpha.data(), static_cast<int>(pixels.paletteAlpha.size()), nullptr);
    if (pixels.transparentColour) png_set_tRNS(png, info, nullptr, 0, &pixels.transparent);
    png_write_info(png, info);
    if (pixels.interlaced) png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_PNG_BYTES_H
