// Writes a seed corpus for svimage_fuzz: small images in every accepted format and in the
// variants real writers produce, written by the libraries of this machine (OpenCV, libjpeg,
// libpng, libtiff); the BMP variants OpenCV does not write (32 bit, RLE, top down, core header)
// are laid out by hand. Beside them, files of the kinds that once cost far more to load than
// their frame (every one small): PNGs with compressed text chunks, with compressed data after
// the last row, with eXIf chunks before and after the pixels; TIFFs in old-style JPEG with a
// huge RowsPerStrip, whose tiles share one many-scan JPEG stream, whose strips share bytes; a
// JPEG whose refinement scan repeats.
//   make_image_fuzz_seeds <folder>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <png.h>
#include <tiffio.h>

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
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
    return ok ? 0 : 1;
}
