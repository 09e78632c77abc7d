// Writes a seed corpus for svimage_fuzz: small images in every accepted format and in the
// variants real writers produce, written by the libraries of this machine (OpenCV, libjpeg,
// libpng, libtiff); the BMP variants OpenCV does not write (32 bit, RLE, top down, core header)
// are laid out by hand. Beside them, files of the kinds that once cost far more to load than
// their frame (every one small): PNGs with compressed text chunks, with compressed data after
// the last row, with eXIf chunks before and after the pixels; TIFFs in old-style JPEG with a
// huge RowsPerStrip, whose tiles share one many-scan JPEG stream, whose strips share bytes; a
// JPEG whose refinement scan repeats. And files at either side of the TIFF rules on the strip and
// tile arrays libtiff widens, on the LZMA dictionaries and ZSTD windows a stream's header asks for,
// on directories of many unknown tags and on narrow frames in small tiles (WriteLoaderRuleKinds),
// and PNGs that would cost cv::imdecode (the target's oracle) far more than their frame.
//   make_image_fuzz_seeds <folder>
//   make_image_fuzz_seeds --large <folder>   two files of some 24 MB instead (main says which)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <lzma.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>
#include <zstd.h>

#include "png_bytes.h"
#include "tiff_bytes.h"

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 24;

// Colour ramps (B, G, R) or a grey ramp.
cv::Mat Ramp(bool bGrey) {
    cv::Mat image(kHeight, kWidth, bGrey ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (bGrey) image.at<uchar>(y, x) = uchar(x * 6 + y);
            else image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 6), uchar(y * 10), uchar(128 + x - y));
        }
    return image;
}

bool WriteFile(const std::string& path, const std::vector<uchar>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool Encode(const std::string& path, const std::string& ext, const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uchar> bytes;
    return cv::imencode(ext, image, bytes, params) && WriteFile(path, bytes);
}

// An EXIF APP1 payload (little-endian TIFF header) holding one Orientation entry.
std::vector<uchar> ExifOrientation(int orientation) {
    std::vector<uchar> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD at 8
                            1, 0,                                                   // one entry
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, uchar(orientation), 0, 0, 0,  // Orientation SHORT
                            0, 0, 0, 0};                                            // no next IFD
    return b;
}

// RGB JPEG through libjpeg, baseline or progressive, with restart markers and an EXIF
// orientation when asked.
bool WriteJpeg(const std::string& path, bool bProgressive, int restartRows, int orientation) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    if (bProgressive) jpeg_simple_progression(&info);
    info.restart_in_rows = restartRows;
    jpeg_start_compress(&info, TRUE);
    if (orientation != 0) {
        const std::vector<uchar> exif = ExifOrientation(orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    const cv::Mat image = Ramp(false);
    std::vector<uchar> row(kWidth * 3);
    while (info.next_scanline < info.image_height) {
        const uchar* bgr = image.ptr<uchar>(static_cast<int>(info.next_scanline));
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = bgr[x * 3 + 2 - c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const std::vector<uchar> bytes(out, out + outSize);
    std::free(out);
    return WriteFile(path, bytes);
}

// Palette or interlaced RGB PNG through libpng.
bool WritePng(const std::string& path, bool bPalette, bool bInterlaced) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kWidth, kHeight, 8, bPalette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 bInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 8)};
    if (bPalette) png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    const cv::Mat image = Ramp(false);
    std::vector<uchar> rows(kHeight * kWidth * 3);
    std::vector<png_bytep> pointers(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = &rows[y * kWidth * 3];
        for (int x = 0; x < kWidth; ++x) {
            const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
            if (bPalette) row[x] = uchar((x + y) % 16);
            else for (int c = 0; c < 3; ++c) row[x * 3 + c] = p[2 - c];
        }
        pointers[y] = row;
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// RGB TIFF through libtiff: strips or tiles, a compression, 8 or 16 bits, either byte order,
// an Orientation tag unless orientation is 0.
bool WriteTiff(const std::string& path, bool bTiled, int compression, int bits, bool bBigEndian,
               int orientation = 0) {
    TIFF* tif = TIFFOpen(path.c_str(), bBigEndian ? "wb" : "wl");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    const cv::Mat image = Ramp(false);
    const int bytesPerSample = bits / 8;
    auto sample = [&](int x, int y, int c, uchar* dst) {
        const uchar v = image.at<cv::Vec3b>(y, x)[2 - c];
        if (bytesPerSample == 1) dst[0] = v;
        else {
            const uint16_t w = uint16_t(v * 257);
            std::memcpy(dst, &w, 2);
        }
    };
    bool ok = true;
    if (bTiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uchar> tile(16 * 16 * 3 * bytesPerSample);
        for (int ty = 0; ty < kHeight; ty += 16)
            for (int tx = 0; tx < kWidth; tx += 16) {
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(ty + 16, kHeight); ++y)
                    for (int x = tx; x < std::min(tx + 16, kWidth); ++x)
                        for (int c = 0; c < 3; ++c)
                            sample(x, y, c, &tile[(((y - ty) * 16 + (x - tx)) * 3 + c) * bytesPerSample]);
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0 && ok;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uchar> row(kWidth * 3 * bytesPerSample);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) sample(x, y, c, &row[(x * 3 + c) * bytesPerSample]);
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0 && ok;
        }
    }
    TIFFClose(tif);
    return ok;
}

void Put16(std::vector<uchar>* b, int v) {
    b->push_back(uchar(v & 0xFF));
    b->push_back(uchar((v >> 8) & 0xFF));
}
void Put32(std::vector<uchar>* b, long long v) {
    for (int i = 0; i < 4; ++i) b->push_back(uchar((v >> (8 * i)) & 0xFF));
}

// A BMP laid out by hand: 32-bit top down, 8-bit RLE8, or 24-bit with the 12-byte core header.
std::vector<uchar> Bmp(const std::string& kind) {
    const cv::Mat image = Ramp(false);
    std::vector<uchar> pixels;
    int bits = 24, compression = 0, colours = 0;
    if (kind == "bmp32_topdown") {
        bits = 32;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
                pixels.insert(pixels.end(), {p[0], p[1], p[2], 0});
            }
    } else if (kind == "bmp8_rle") {
        bits = 8;
        compression = 1;
        colours = 16;
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; x += 8) pixels.insert(pixels.end(), {8, uchar((x + y) % 16)});
            pixels.insert(pixels.end(), {0, 0});  // end of line
        }
        pixels.insert(pixels.end(), {0, 1});  // end of bitmap
    } else {
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                const cv::Vec3b p = image.at<cv::Vec3b>(y, x);
                pixels.insert(pixels.end(), {p[0], p[1], p[2]});
            }
            while (pixels.size() % 4 != 0) pixels.push_back(0);
        }
    }
    const bool bCore = kind == "bmp24_core";
    const int header = bCore ? 12 : 40;
    const int offset = 14 + header + colours * 4;
    std::vector<uchar> b = {'B', 'M'};
    Put32(&b, offset + static_cast<long long>(pixels.size()));
    Put32(&b, 0);
    Put32(&b, offset);
    Put32(&b, header);
    if (bCore) {
        Put16(&b, kWidth);
        Put16(&b, kHeight);
        Put16(&b, 1);
        Put16(&b, bits);
    } else {
        Put32(&b, kWidth);
        Put32(&b, kind == "bmp32_topdown" ? -kHeight : kHeight);
        Put16(&b, 1);
        Put16(&b, bits);
        Put32(&b, compression);
        Put32(&b, static_cast<long long>(pixels.size()));
        Put32(&b, 2835);
        Put32(&b, 2835);
        Put32(&b, colours);
        Put32(&b, 0);
    }
    for (int i = 0; i < colours; ++i) b.insert(b.end(), {uchar(i * 16), uchar(255 - i * 16), uchar(i * 8), 0});
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}


bool WriteString(const std::string& path, const std::string& bytes) {
    return WriteFile(path, std::vector<uchar>(bytes.begin(), bytes.end()));
}

// Rows of a PNG of the given kind, as a PNG stores them: a ramp in every sample.
svtest::PngPixels PngKind(int colourType, int depth, bool bInterlaced) {
    svtest::PngPixels p;
    p.width = kWidth;
    p.height = kHeight;
    p.depth = depth;
    p.colourType = colourType;
    p.interlaced = bInterlaced;
    const int channels = svtest::PngChannels(colourType);
    for (int y = 0; y < kHeight; ++y) {
        std::vector<unsigned> samples;
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = unsigned(x * 7 + y * 3 + c * 50) & ((1u << std::min(depth, 8)) - 1);
                samples.push_back(depth == 16 ? (v << 8) | (v ^ 0x5A) : v);
            }
        p.rows.push_back(svtest::PngRow(samples, depth));
    }
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < (1 << depth); ++i) p.palette.push_back({png_byte(i * 13), png_byte(255 - i * 7), png_byte(i * 5)});
        p.paletteAlpha = {0, 128, 255};
    }
    return p;
}

// A 40 x 24 RGB PNG whose pixel stream goes on with `extra` deflated zero bytes after its rows.
std::string PngWithExtraData(std::size_t extra) {
    std::string raw;
    for (int y = 0; y < kHeight; ++y) raw += std::string(1, '\0') + std::string(kWidth * 3, char(y * 9));
    raw += std::string(extra, '\0');
    return svtest::PngSignature() + svtest::PngIhdr(kWidth, kHeight) +
           svtest::PngChunk("IDAT", svtest::PngDeflate(raw)) + svtest::PngIend();
}

// The EXIF block of a PNG eXIf chunk (a TIFF header and one Orientation entry).
std::string ExifBlock(int orientation) {
    const std::vector<uchar> app1 = ExifOrientation(orientation);
    return std::string(app1.begin() + 6, app1.end());  // without "Exif\0\0"
}

// An 8 x 8 progressive grey JPEG (libjpeg) whose last scan repeats `repeats` more times.
std::string ProgressiveWithRepeatedLastScan(int repeats) {
    std::vector<uchar> encoded;
    cv::Mat grey(8, 8, CV_8UC1);
    cv::randu(grey, 0, 255);
    cv::imencode(".jpg", grey, encoded, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const std::string jpeg(encoded.begin(), encoded.end());
    const std::size_t last = jpeg.rfind("\xff\xda");
    const std::size_t end = jpeg.rfind("\xff\xd9");
    if (last == std::string::npos || end == std::string::npos || end < last) return jpeg;
    std::string out = jpeg.substr(0, end);
    for (int i = 0; i < repeats; ++i) out += jpeg.substr(last, end - last);
    return out + jpeg.substr(end);
}

// ---- TIFF directories of any field types -----------------------------------------------------

// One entry: tag, field type (1 BYTE, 3 SHORT, 4 LONG, 7 UNDEFINED, 16 LONG8) and its values; the
// values are stored in the entry when they fit, after the directory otherwise. With dataOffsets
// the values are offsets into the file's pixel data (0: its first byte).
struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint64_t> values;
    bool dataOffsets = false;
};

std::uint32_t FieldTypeBytes(std::uint16_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 1; }

// A little-endian TIFF (BigTIFF with big) of one directory of the fields, sorted by tag as
// writers store them, their out-of-entry values after the directory, then the pixel data.
std::string TiffOfFields(std::vector<Field> fields, const std::string& data, bool big = false) {
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    const std::uint64_t entryBytes = big ? 20 : 12, slot = big ? 8 : 4;
    const std::uint64_t directory = big ? 16 : 8;
    const std::uint64_t afterDirectory = directory + (big ? 8 : 2) + entryBytes * fields.size() + slot;
    std::uint64_t outside = 0;
    for (const Field& f : fields) {
        const std::uint64_t bytes = std::uint64_t(FieldTypeBytes(f.type)) * f.values.size();
        if (bytes > slot) outside += (bytes + 1) / 2 * 2;  // word-aligned, as libtiff writes them
    }
    const std::uint64_t dataStart = afterDirectory + outside;
    std::string out, values;
    auto put = [](std::string* s, std::uint64_t v, std::uint32_t bytes) {
        for (std::uint32_t i = 0; i < bytes; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    out = big ? std::string("II+\0\x08\0\0\0", 8) : std::string("II*\0", 4);
    put(&out, directory, static_cast<std::uint32_t>(slot));
    put(&out, fields.size(), big ? 8 : 2);
    for (const Field& f : fields) {
        const std::uint32_t width = FieldTypeBytes(f.type);
        const std::uint64_t bytes = std::uint64_t(width) * f.values.size();
        put(&out, f.tag, 2);
        put(&out, f.type, 2);
        put(&out, f.values.size(), static_cast<std::uint32_t>(slot));
        std::string stored;
        for (std::uint64_t v : f.values) put(&stored, v + (f.dataOffsets ? dataStart : 0), width);
        if (bytes <= slot) {
            out += stored + std::string(slot - bytes, '\0');
        } else {
            put(&out, afterDirectory + values.size(), static_cast<std::uint32_t>(slot));
            values += stored;
            if (values.size() % 2 != 0) values.push_back('\0');
        }
    }
    put(&out, 0, static_cast<std::uint32_t>(slot));  // no next directory
    return out + values + data;
}

// The fields of an 8-bit grey (or, with planes > 1, separate-plane) uncompressed image.
std::vector<Field> GreyFields(std::uint32_t width, std::uint32_t height, std::uint16_t planes = 1,
                              std::uint16_t compression = 1) {
    return {{256, 4, {width}},
            {257, 4, {height}},
            {258, 3, std::vector<std::uint64_t>(planes, 8)},
            {259, 3, {compression}},
            {262, 3, {1}},
            {277, 3, {planes}},
            {284, 3, {std::uint64_t(planes > 1 ? 2 : 1)}}};
}

// Strip (or with tiled, 16 x 16 tile) arrays of the given field type on an uncompressed grey
// image of `planes` separate planes, one segment per row and plane (or tile and plane), as the
// frame needs them, plus `extra` segments beyond; every segment holds `bytes` bytes of its own
// where the type's offsets reach (BYTE 255, SHORT 65535), and beyond that bytes other segments
// hold too. libtiff holds every value of these arrays as 8 bytes. A segment of fewer bytes than
// its pixels does not decode: such a file costs what libtiff's arrays cost, and then fails.
std::string TiffSegmentArrays(std::uint32_t width, std::uint32_t height, std::uint16_t planes, std::uint16_t type,
                              bool tiled, std::uint32_t extra, std::uint32_t bytes, bool big = false) {
    const std::uint64_t perPlane = tiled ? std::uint64_t((width + 15) / 16) * ((height + 15) / 16) : height;
    const std::uint64_t segments = perPlane * planes + extra;
    const std::uint64_t spread = (type == 1 ? 255 : type == 3 ? 65535 : 1u << 30) - bytes;  // where offsets may point
    std::vector<std::uint64_t> offsets, counts;
    std::string data(static_cast<std::size_t>(std::min<std::uint64_t>(segments * bytes, spread + bytes)), 'g');
    for (std::uint64_t i = 0; i < segments; ++i) {
        offsets.push_back((i * bytes) % (spread + 1));
        counts.push_back(bytes);
    }
    std::vector<Field> fields = GreyFields(width, height, planes);
    if (tiled) {
        fields.push_back({322, 4, {16}});
        fields.push_back({323, 4, {16}});
        fields.push_back({324, type, offsets, true});
        fields.push_back({325, type, counts});
    } else {
        fields.push_back({278, 4, {1}});
        fields.push_back({273, type, offsets, true});
        fields.push_back({279, type, counts});
    }
    return TiffOfFields(fields, data, big);
}

// A 16 x 16 grey uncompressed TIFF whose directory holds `unknown` tags libtiff does not know
// besides its own (SHORT values in the entry, tags from 2000 up).
std::string TiffManyTags(std::uint32_t unknown, bool big) {
    std::vector<Field> fields = GreyFields(16, 16);
    fields.push_back({278, 4, {16}});
    fields.push_back({273, 4, {0}, true});
    fields.push_back({279, 4, {256}});
    for (std::uint32_t i = 0; i < unknown; ++i) fields.push_back({static_cast<std::uint16_t>(2000 + i), 3, {i & 0xFFFF}});
    return TiffOfFields(fields, std::string(256, 'u'), big);
}

// ---- LZMA and ZSTD streams whose headers declare large dictionaries and windows ----------------

// The .xz stream (libtiff's LZMA codec decodes one per segment) of the bytes, LZMA2 with a 4 KiB
// dictionary and a CRC64 of the content; its block header then declares the dictionary of
// property byte dictCode (0: 4 KiB ... 22: 8 MiB, libtiff's default; 28: 64 MiB; 29: 96 MiB; 37:
// 1.5 GiB; 40: 4 GiB - 1),
// with its CRC32 recomputed, so that the decoder reads the header and sets up that dictionary.
// Empty when liblzma fails.
std::string XzWithDictionary(const std::string& raw, std::uint8_t dictCode) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6) != 0) return std::string();
    options.dict_size = LZMA_DICT_SIZE_MIN;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(lzma_stream_buffer_bound(raw.size()), '\0');
    std::size_t size = 0;
    if (lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(raw.data()),
                                  raw.size(), reinterpret_cast<uint8_t*>(&out[0]), &size, out.size()) != LZMA_OK)
        return std::string();
    out.resize(size);
    // Stream header (12 bytes), then the block header: its size byte ((n + 1) * 4 bytes), flags,
    // optional sizes, the filter flags (ID 0x21, properties size 1, the dictionary byte), padding
    // and its CRC32.
    const std::size_t header = 12, headerBytes = (std::size_t(std::uint8_t(out[header])) + 1) * 4;
    const std::uint8_t flags = std::uint8_t(out[header + 1]);
    std::size_t at = header + 2;
    auto skipVli = [&] { while (std::uint8_t(out[at++]) & 0x80) {} };
    if (flags & 0x40) skipVli();
    if (flags & 0x80) skipVli();
    if (out[at] != 0x21 || out[at + 1] != 1) return std::string();
    out[at + 2] = static_cast<char>(dictCode);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + header), static_cast<uInt>(headerBytes - 4));
    for (int i = 0; i < 4; ++i) out[header + headerBytes - 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return out;
}

// A ZSTD frame of the bytes with a content checksum, without content size, whose window
// descriptor declares 2^windowLog bytes (zstd decodes windows up to 2^27 by default and refuses
// larger); with contentSize the frame also declares its content size (2 bytes, 256 to 65791), which
// zstd's streaming decoder sizes its buffers by. Empty when libzstd fails.
std::string ZstdWithWindow(const std::string& raw, int windowLog, bool contentSize) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (cctx == nullptr) return std::string();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 9);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 10);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    const std::size_t size = ZSTD_compress2(cctx, &out[0], out.size(), raw.data(), raw.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(size)) return std::string();
    out.resize(size);
    // Magic (4 bytes), frame header descriptor (no content size, not single-segment), window
    // descriptor: exponent (windowLog - 10) in its high 5 bits, mantissa 0.
    const std::uint8_t descriptor = std::uint8_t(out[4]);
    if ((descriptor & 0xE7) != 0x04 || windowLog < 10 || windowLog > 41) return std::string();
    out[5] = static_cast<char>((windowLog - 10) << 3);
    if (contentSize && raw.size() >= 256 && raw.size() < 65792) {
        out[4] = static_cast<char>(descriptor | 0x40);  // a 2-byte content size follows the window
        const std::size_t value = raw.size() - 256;
        out.insert(6, std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)});
    }
    return out;
}

// A 64 x 64 grey TIFF in strips of 16 rows or tiles of 16 x 16 whose every segment is one stream
// of `compression` (34925 LZMA, 50000 ZSTD) as `stream` makes it from the segment's bytes.
template <typename Stream>
std::string TiffOfStreams(std::uint16_t compression, bool tiled, Stream stream) {
    std::vector<std::string> streams;
    for (int i = 0; i < (tiled ? 16 : 4); ++i) {
        std::string raw(tiled ? 256 : 64 * 16, '\0');
        for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<char>((k * 7 + i * 13) & 0xFF);
        streams.push_back(stream(raw));
        if (streams.back().empty()) return std::string();
    }
    return svtest::GreyTiffSegments(64, 64, compression, tiled, 16, 16, streams);
}

bool WriteLoaderRuleKinds(const std::string& dir) {
    bool ok = true;
    // Strip and tile arrays stored as BYTE, SHORT, LONG (LONG8 in BigTIFF), of segments of one
    // byte: as many as the frame needs (a 16 x 8192 frame in strips of one row, 4 separate planes;
    // 256 x 1024 in 16 x 16 tiles, 2 planes), one more than it can need, and for a 1 x 16384 frame
    // (too large) in strips of one row, whose arrays libtiff reads before the size is refused;
    // and a 16 x 8192 frame in LONG strips of one row that decodes.
    const struct {
        const char* name;
        std::uint16_t type;
        bool big;
    } types[] = {{"byte", 1, false}, {"short", 3, false}, {"long", 4, false}, {"byte_bigtiff", 1, true}, {"long8_bigtiff", 16, true}};
    for (const auto& t : types) {
        const std::string type = t.name;
        ok = WriteString(dir + "strip_arrays_" + type + "_16x8192x4.tif",
                         TiffSegmentArrays(16, 8192, 4, t.type, false, 0, 1, t.big)) && ok;
        ok = WriteString(dir + "strip_arrays_" + type + "_16x8192x4_one_more.tif",
                         TiffSegmentArrays(16, 8192, 4, t.type, false, 1, 1, t.big)) && ok;
        ok = WriteString(dir + "tile_arrays_" + type + "_256x1024x2.tif",
                         TiffSegmentArrays(256, 1024, 2, t.type, true, 0, 1, t.big)) && ok;
        ok = WriteString(dir + "tile_arrays_" + type + "_256x1024x2_one_more.tif",
                         TiffSegmentArrays(256, 1024, 2, t.type, true, 1, 1, t.big)) && ok;
        ok = WriteString(dir + "strip_arrays_" + type + "_1x16384.tif",
                         TiffSegmentArrays(1, 16384, 1, t.type, false, 0, 1, t.big)) && ok;
    }
    ok = WriteString(dir + "strip_arrays_long_16x8192_decodes.tif", TiffSegmentArrays(16, 8192, 1, 4, false, 0, 16)) && ok;
    // LZMA and ZSTD strips and tiles whose stream headers declare dictionaries and windows from
    // the smallest to more than the decoders take, and as libtiff's encoders write them.
    for (bool tiled : {false, true}) {
        const std::string layout = tiled ? "tiles16" : "strips16";
        for (std::uint8_t code : {0, 22, 28, 29, 37, 40}) {
            const std::string bytes = TiffOfStreams(34925, tiled, [code](const std::string& raw) { return XzWithDictionary(raw, code); });
            ok = !bytes.empty() && WriteString(dir + "lzma_" + layout + "_dict" + std::to_string(code) + ".tif", bytes) && ok;
        }
        for (int windowLog : {10, 20, 26, 27, 31}) {
            for (bool contentSize : {false, true}) {
                const std::string bytes = TiffOfStreams(
                    50000, tiled, [=](const std::string& raw) { return ZstdWithWindow(raw, windowLog, contentSize); });
                ok = !bytes.empty() && WriteString(dir + "zstd_" + layout + "_window" + std::to_string(windowLog) +
                                                       (contentSize ? "_sized" : "") + ".tif",
                                                   bytes) && ok;
            }
        }
    }
    const svtest::TiffSamples rgb8{2, 8, 3, svtest::kNoExtraSample};
    for (std::uint16_t compression : {std::uint16_t(34925), std::uint16_t(50000)}) {
        const std::string name = compression == 34925 ? "lzma" : "zstd";
        ok = WriteString(dir + name + "_libtiff_strips.tif", svtest::LibtiffTiff(64, 48, rgb8, compression, false, 0, 16)) && ok;
        ok = WriteString(dir + name + "_libtiff_tiles16.tif", svtest::LibtiffTiff(64, 48, rgb8, compression, true, 16, 16)) && ok;
    }
    // Directories of many tags libtiff does not know on a 16 x 16 frame: of 1024 and 1025 entries,
    // and up to and past libtiff's own cap of 4096 entries (10 of the entries are the image's).
    for (std::uint32_t unknown : {64u, 1014u, 1015u, 4085u, 4086u, 4200u})
        for (bool big : {false, true})
            ok = WriteString(dir + "unknown_tags_" + std::to_string(unknown) + (big ? "_bigtiff" : "") + ".tif",
                             TiffManyTags(unknown, big)) && ok;
    // Narrow frames in 16 x 16 tiles (CIELab, 16-bit RGBA of unassociated alpha) and in CIELab
    // strips of one row: each call's set-up within the one a row the set-up rule takes.
    for (std::uint32_t height : {4095u, 8192u}) {
        const std::string size = "256x" + std::to_string(height);
        ok = WriteString(dir + "cielab_tiles16_" + size + ".tif",
                         svtest::FlatTiffSegments(256, height, {8, 8, 3, svtest::kNoExtraSample}, true, 16, 16, 'l')) && ok;
    }
    ok = WriteString(dir + "rgba16_unassociated_tiles16_256x4096.tif",
                     svtest::FlatTiffSegments(256, 4096, {2, 16, 4, 2}, true, 16, 16, 'a')) && ok;
    ok = WriteString(dir + "cielab_rows1_16x8192.tif",
                     svtest::FlatTiffSegments(16, 8192, {8, 8, 3, svtest::kNoExtraSample}, false, 16, 1, 'l')) && ok;
    // CIELab strips of one row either side of the set-up rule: 16 x 819 sets up 819 PackBits calls
    // of 5120 units, within twice a frame of 2^21 pixels, 16 x 820 one call more; 1365 x 1024 holds
    // 4095 bytes a row, its calls priced and refused, 1366 x 1024 4098, its calls one a row, free.
    for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{16, 819}, {16, 820}, {1365, 1024}, {1366, 1024}})
        ok = WriteString(dir + "cielab_rows1_" + std::to_string(size.first) + "x" + std::to_string(size.second) + ".tif",
                         svtest::FlatTiffSegments(size.first, size.second, {8, 8, 3, svtest::kNoExtraSample}, false, 16, 1,
                                                  'l')) && ok;
    // PNGs that cost cv::imdecode (the fuzz target's oracle) far more than the loader: an iTXt
    // chunk declaring 1.2 GB in a file of some 600 bytes, three zTXt chunks of 8 MB of text each,
    // 32 MiB of zeros after the last row.
    const std::string png = svtest::PngEncode(PngKind(PNG_COLOR_TYPE_RGB, 8, false));
    ok = WriteString(dir + "itxt_past_end.png",
                     svtest::PngInsertBefore(png, "IDAT", svtest::PngChunkHeader("iTXt", 1200000000u) +
                                                              std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) +
                                                              std::string(64, 'x'))) && ok;
    std::string bombs;
    for (int i = 0; i < 3; ++i)
        bombs += svtest::PngChunk("zTXt", std::string("Comment\0\0", 9) + svtest::PngDeflate(std::string(8000000, ' ')));
    ok = WriteString(dir + "ztxt_8mb_x3.png", svtest::PngInsertBefore(png, "IDAT", bombs)) && ok;
    ok = WriteString(dir + "extra_after_rows_32mib.png", PngWithExtraData(std::size_t(32) << 20)) && ok;
    return ok;
}

bool WriteCostlyKinds(const std::string& dir) {
    bool ok = true;
    // PNG of every colour type and depth, some interlaced.
    const struct {
        int type, depth;
        bool interlaced;
        const char* name;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, "grey1"},         {PNG_COLOR_TYPE_GRAY, 2, true, "grey2_interlaced"},
        {PNG_COLOR_TYPE_GRAY, 4, false, "grey4"},         {PNG_COLOR_TYPE_GRAY, 16, false, "grey16"},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, "grey_alpha8"}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, "grey_alpha16_interlaced"},
        {PNG_COLOR_TYPE_PALETTE, 2, false, "palette2_trns"}, {PNG_COLOR_TYPE_PALETTE, 8, true, "palette8_trns_interlaced"},
        {PNG_COLOR_TYPE_RGBA, 8, false, "rgba8"},         {PNG_COLOR_TYPE_RGBA, 16, true, "rgba16_interlaced"},
    };
    for (const auto& k : kinds) ok = WriteString(dir + k.name + ".png", svtest::PngEncode(PngKind(k.type, k.depth, k.interlaced))) && ok;
    const std::string png = svtest::PngEncode(PngKind(PNG_COLOR_TYPE_RGB, 8, false));
    // Compressed text, compressed data after the last row, eXIf before and after the pixels,
    // a colour profile and a chunk of nobody's.
    const std::string text = svtest::PngDeflate(std::string(1 << 16, ' '));
    std::string texts;
    for (int i = 0; i < 3; ++i) texts += svtest::PngChunk("zTXt", std::string("Comment\0\0", 9) + text);
    texts += svtest::PngChunk("iTXt", std::string("XML:com.adobe.xmp\0\1\0\0\0", 22) + text);
    ok = WriteString(dir + "text_chunks.png", svtest::PngInsertBefore(png, "IDAT", texts)) && ok;
    ok = WriteString(dir + "extra_after_rows.png", PngWithExtraData(std::size_t(4) << 20)) && ok;
    ok = WriteString(dir + "exif6_before.png", svtest::PngInsertBefore(png, "IDAT", svtest::PngChunk("eXIf", ExifBlock(6)))) && ok;
    ok = WriteString(dir + "exif3_after.png", svtest::PngInsertBefore(png, "IEND", svtest::PngChunk("eXIf", ExifBlock(3)))) && ok;
    ok = WriteString(dir + "iccp_unknown.png",
                     svtest::PngInsertBefore(png, "IDAT", svtest::PngChunk("iCCP", std::string("icc\0\0", 5) +
                                                                                 svtest::PngDeflate(std::string(512, 'p'))) +
                                                            svtest::PngChunk("prVt", std::string(64, 'x')))) && ok;
    // TIFF: JPEG in strips and tiles through libtiff; old-style JPEG with 5.9 million rows a
    // strip; 16 tiles sharing one progressive stream of many scans; strips sharing bytes.
    ok = WriteTiff(dir + "jpeg_strips.tif", false, COMPRESSION_JPEG, 8, false) && ok;
    ok = WriteTiff(dir + "jpeg_tiles.tif", true, COMPRESSION_JPEG, 8, false) && ok;
    ok = WriteString(dir + "old_jpeg.tif",
                     svtest::GreyTiffSegments(48, 32, 6, false, 48, 5900000, {std::string(64, '\0')})) && ok;
    const std::string scans = ProgressiveWithRepeatedLastScan(20);
    ok = WriteString(dir + "jpeg_tiles_shared.tif",
                     svtest::GreyTiffSegments(64, 64, 7, true, 16, 16, std::vector<std::string>(16, scans), true)) && ok;
    ok = WriteString(dir + "packbits_strips_shared.tif",
                     svtest::GreyTiffSegments(64, 64, 32773, false, 64, 8,
                                              std::vector<std::string>(8, svtest::PackBits(std::string(512, 'a'))), true)) && ok;
    // TIFF tiles of 16 x 16 pixels in colour spaces whose decoder set-up per tile is costly
    // (CIELab, 16-bit RGBA of unassociated alpha) on frames of 160 x 160 (fewer tiles than rows)
    // and 608 x 608 (both taken: a frame under a megapixel counts as one), CIELab on 672 x 672
    // (refused), and strips of one row.
    ok = WriteString(dir + "cielab_tiles16_672.tif",
                     svtest::FlatTiffSegments(672, 672, {8, 8, 3, svtest::kNoExtraSample}, true, 16, 16, 'l')) && ok;
    for (std::uint32_t side : {160u, 608u}) {
        const std::string size = std::to_string(side);
        ok = WriteString(dir + "cielab_tiles16_" + size + ".tif",
                         svtest::FlatTiffSegments(side, side, {8, 8, 3, svtest::kNoExtraSample}, true, 16, 16, 'l')) && ok;
        ok = WriteString(dir + "rgba16_unassociated_tiles16_" + size + ".tif",
                         svtest::FlatTiffSegments(side, side, {2, 16, 4, 2}, true, 16, 16, 'a')) && ok;
    }
    ok = WriteString(dir + "cielab_rows1.tif",
                     svtest::FlatTiffSegments(64, 256, {8, 8, 3, svtest::kNoExtraSample}, false, 64, 1, 'l')) && ok;
    // TIFF tiles wider than a 16 x 64 image: 4 of 4096 x 16 (taken) and of 8192 x 16 (more pixels
    // decoded than twice the frame and the border); BigTIFF; uncompressed 16 x 16 tiles (decoded
    // through the mapped file); 8 private tags sharing one blob of 4 KiB.
    for (std::uint32_t width : {4096u, 8192u})
        ok = WriteString(dir + "wide_tiles_" + std::to_string(width) + ".tif",
                         svtest::GreyTiffSegments(16, 64, 32773, true, width, 16,
                                                  std::vector<std::string>(4, svtest::PackBitsFill(width * 16, 'w')))) &&
             ok;
    const svtest::TiffSamples rgb8{2, 8, 3, svtest::kNoExtraSample};
    ok = WriteString(dir + "bigtiff_lzw.tif", svtest::LibtiffTiff(64, 48, rgb8, COMPRESSION_LZW, false, 0, 16, true)) && ok;
    ok = WriteString(dir + "uncompressed_tiles16.tif", svtest::LibtiffTiff(64, 48, rgb8, COMPRESSION_NONE, true, 16, 16)) && ok;
    ok = WriteString(dir + "shared_tags.tif", svtest::TiffWithSharedTagData(8, 4096)) && ok;
    // JPEG whose last (refinement) scan repeats.
    ok = WriteString(dir + "repeated_scan.jpg", ProgressiveWithRepeatedLastScan(30)) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--large") {
        // Files of some 24 MB whose BYTE strip arrays libtiff widens eightfold: a 16 x 8192 frame
        // of 1465 separate planes in strips of one row (the strips its planes need), and a 1 x 12M
        // frame (too large) in strips of one row. For a run of long inputs (README.md).
        const std::string dir = std::string(argv[2]) + "/";
        const bool ok = WriteString(dir + "strip_arrays_byte_16x8192x1465.tif",
                                    TiffSegmentArrays(16, 8192, 1465, 1, false, 0, 1)) &&
                        WriteString(dir + "strip_arrays_byte_1x12000000.tif",
                                    TiffSegmentArrays(1, 12000000, 1, 1, false, 0, 1));
        return ok ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n       %s --large <folder>\n", argv[0], argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const cv::Mat colour = Ramp(false);
    const cv::Mat grey = Ramp(true);
    cv::Mat colour16;
    colour.convertTo(colour16, CV_16U, 257);
    bool ok = true;
    // JPEG
    ok = WriteJpeg(dir + "baseline.jpg", false, 0, 0) && ok;
    ok = WriteJpeg(dir + "progressive.jpg", true, 0, 0) && ok;
    ok = WriteJpeg(dir + "orientation6.jpg", false, 0, 6) && ok;
    ok = WriteJpeg(dir + "restart.jpg", false, 1, 0) && ok;
    ok = Encode(dir + "grey.jpg", ".jpg", grey) && ok;
    ok = Encode(dir + "grey_progressive.jpg", ".jpg", grey, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}) && ok;
    // PNG
    ok = Encode(dir + "rgb8.png", ".png", colour) && ok;
    ok = Encode(dir + "rgb16.png", ".png", colour16) && ok;
    ok = Encode(dir + "grey.png", ".png", grey) && ok;
    ok = WritePng(dir + "palette.png", true, false) && ok;
    ok = WritePng(dir + "interlaced.png", false, true) && ok;
    // BMP
    ok = Encode(dir + "bgr24.bmp", ".bmp", colour) && ok;
    ok = Encode(dir + "grey8.bmp", ".bmp", grey) && ok;
    for (const char* kind : {"bmp32_topdown", "bmp8_rle", "bmp24_core"})
        ok = WriteFile(dir + kind + std::string(".bmp"), Bmp(kind)) && ok;
    // TIFF
    ok = WriteTiff(dir + "strips.tif", false, COMPRESSION_NONE, 8, false) && ok;
    ok = WriteTiff(dir + "tiles.tif", true, COMPRESSION_NONE, 8, false) && ok;
    ok = WriteTiff(dir + "lzw.tif", false, COMPRESSION_LZW, 8, false) && ok;
    ok = WriteTiff(dir + "deflate_tiles.tif", true, COMPRESSION_ADOBE_DEFLATE, 8, false) && ok;
    ok = WriteTiff(dir + "rgb16.tif", false, COMPRESSION_NONE, 16, false) && ok;
    ok = WriteTiff(dir + "bigendian.tif", false, COMPRESSION_LZW, 8, true) && ok;
    ok = WriteTiff(dir + "orientation6.tif", false, COMPRESSION_NONE, 8, false, ORIENTATION_RIGHTTOP) && ok;
    ok = Encode(dir + "grey.tif", ".tif", grey) && ok;
    // PBM / PGM / PPM, binary and ASCII, one with comments
    ok = Encode(dir + "p4.pbm", ".pbm", grey) && ok;
    ok = Encode(dir + "p1.pbm", ".pbm", grey, {cv::IMWRITE_PXM_BINARY, 0}) && ok;
    ok = Encode(dir + "p5.pgm", ".pgm", grey) && ok;
    ok = Encode(dir + "p2.pgm", ".pgm", grey, {cv::IMWRITE_PXM_BINARY, 0}) && ok;
    ok = Encode(dir + "p6.ppm", ".ppm", colour) && ok;
    ok = Encode(dir + "p3.ppm", ".ppm", colour, {cv::IMWRITE_PXM_BINARY, 0}) && ok;
    {
        const std::string head = "P5\n# a comment\n" + std::to_string(kWidth) + " # width\n" +
                                 std::to_string(kHeight) + "\n255\n";
        std::vector<uchar> b(head.begin(), head.end());
        b.insert(b.end(), grey.datastart, grey.dataend);
        ok = WriteFile(dir + "comments.pgm", b) && ok;
    }
    ok = WriteCostlyKinds(dir) && ok;
    ok = WriteLoaderRuleKinds(dir) && ok;
    return ok ? 0 : 1;
}
