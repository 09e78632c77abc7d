// Little-endian TIFF files built entry by entry, for tests of the image loader's header check:
// tags may repeat or hold what no encoder writes, strips and tiles may point anywhere; and TIFFs
// written by libtiff's own encoders (LibtiffTiff). Header only.
#ifndef SV_TESTS_SUPPORT_TIFF_BYTES_H
#define SV_TESTS_SUPPORT_TIFF_BYTES_H

#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace svtest {

// One directory entry of a single value, or of `count` values stored at the offset `value`; a
// value of kTiffData points at the data.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG, 7 UNDEFINED
    std::uint32_t value;
    std::uint32_t count = 1;
};
constexpr std::uint32_t kTiffData = 0xFFFFFFFFu;

// An entry of several LONG (or, with type 3, SHORT; type 1, BYTE) values, written after the directory unless
// they fit the entry's 4 bytes; with dataOffsets the values are offsets into the data (0: its
// first byte).
struct TiffArrayEntry {
    std::uint16_t tag;
    std::vector<std::uint32_t> values;
    bool dataOffsets = false;
    std::uint16_t type = 4;
};

// A TIFF of one directory holding the entries, then the array entries, in the order given
// (libtiff reads a directory out of tag order too), followed by data.
inline std::string TiffBytes(const std::vector<TiffEntry>& entries, const std::vector<TiffArrayEntry>& arrays,
                             const std::string& data) {
    std::string out = {'I', 'I', 42, 0};
    auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(8, 4);
    put(static_cast<std::uint32_t>(entries.size() + arrays.size()), 2);
    std::uint32_t arrayOffset = static_cast<std::uint32_t>(8 + 2 + 12 * (entries.size() + arrays.size()) + 4);
    // The bytes of an array's values and whether they stand in the entry itself.
    auto widthOf = [](const TiffArrayEntry& a) { return a.type == 1 ? 1 : a.type == 3 ? 2 : 4; };
    auto bytesOf = [&](const TiffArrayEntry& a) { return static_cast<std::uint32_t>(widthOf(a) * a.values.size()); };
    std::uint32_t dataOffset = arrayOffset;
    for (const TiffArrayEntry& a : arrays)
        if (bytesOf(a) > 4) dataOffset += bytesOf(a);
    auto putValues = [&](const TiffArrayEntry& a) {
        for (std::uint32_t v : a.values) put(v + (a.dataOffsets ? dataOffset : 0), widthOf(a));
    };
    for (const TiffEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value == kTiffData ? dataOffset : e.value, e.type == 3 ? 2 : 4);
        if (e.type == 3) put(0, 2);
    }
    for (const TiffArrayEntry& a : arrays) {
        put(a.tag, 2);
        put(a.type, 2);
        put(static_cast<std::uint32_t>(a.values.size()), 4);
        if (bytesOf(a) <= 4) {
            putValues(a);
            put(0, static_cast<int>(4 - bytesOf(a)));
        } else {
            put(arrayOffset, 4);
            arrayOffset += bytesOf(a);
        }
    }
    put(0, 4);
    for (const TiffArrayEntry& a : arrays)
        if (bytesOf(a) > 4) putValues(a);
    return out + data;
}

// A TIFF of one directory holding the entries in the order given, followed by data.
inline std::string TiffBytes(const std::vector<TiffEntry>& entries, const std::string& data) {
    return TiffBytes(entries, {}, data);
}

// An 8-bit grey TIFF of the given compression (7: JPEG, 32773: PackBits, ...) in strips of
// segmentHeight rows or, with tiled, tiles of segmentWidth x segmentHeight, whose segment i
// holds streams[i]; with shared, every segment points at the bytes of streams[0].
inline std::string GreyTiffSegments(std::uint32_t width, std::uint32_t height, std::uint16_t compression, bool tiled,
                                    std::uint32_t segmentWidth, std::uint32_t segmentHeight,
                                    const std::vector<std::string>& streams, bool shared = false) {
    std::vector<std::uint32_t> offsets, counts;
    std::string data;
    for (const std::string& stream : streams) {
        if (shared && !offsets.empty()) {
            offsets.push_back(offsets[0]);
            counts.push_back(counts[0]);
            continue;
        }
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
        counts.push_back(static_cast<std::uint32_t>(stream.size()));
        data += stream;
    }
    std::vector<TiffEntry> entries = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, compression},
                                      {262, 3, 1},     {277, 3, 1}};
    if (tiled) {
        entries.push_back({322, 4, segmentWidth});
        entries.push_back({323, 4, segmentHeight});
        return TiffBytes(entries, {{324, offsets, true}, {325, counts}}, data);
    }
    entries.push_back({278, 4, segmentHeight});
    return TiffBytes(entries, {{273, offsets, true}, {279, counts}}, data);
}

// The bytes PackBits-compressed, as literal runs of at most 128 bytes.
inline std::string PackBits(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 128) {
        const std::size_t n = bytes.size() - i < 128 ? bytes.size() - i : 128;
        out.push_back(static_cast<char>(n - 1));
        out += bytes.substr(i, n);
    }
    return out;
}

// Runs of `bytes` bytes of `value`, PackBits-compressed: 2 bytes for every 128.
inline std::string PackBitsFill(std::size_t bytes, char value) {
    std::string out;
    for (std::size_t i = 0; i < bytes; i += 128) {
        const std::size_t n = bytes - i < 128 ? bytes - i : 128;
        out.push_back(static_cast<char>(257 - n));
        out.push_back(value);
    }
    return out;
}

// How a TIFF's pixels are sampled: PhotometricInterpretation (0 min-is-white, 1 min-is-black, 2
// RGB, 3 palette, 5 separated, 6 YCbCr, 8 CIELab), BitsPerSample, SamplesPerPixel, the kind of its
// one extra sample (1 associated, 2 unassociated alpha; kNoExtraSample: none) and PlanarConfig (1
// contiguous, 2 separate planes). A palette image gets a ColorMap, a YCbCr one its default 2 x 2
// subsampling.
struct TiffSamples {
    std::uint16_t photometric;
    std::uint16_t bits;
    std::uint16_t samples;
    std::uint16_t extra;
    std::uint16_t planar = 1;
};
constexpr std::uint16_t kNoExtraSample = 0xFFFF;

// A PackBits TIFF of width x height of the given samples, in tiles of segmentWidth x segmentHeight
// or, without tiled, strips of segmentHeight rows, every byte of whose samples is `value`; each
// segment of each plane holds a stream of its own, as writers store them.
inline std::string FlatTiffSegments(std::uint32_t width, std::uint32_t height, const TiffSamples& samples, bool tiled,
                                    std::uint32_t segmentWidth, std::uint32_t segmentHeight, char value) {
    const bool separate = samples.planar == 2;
    const bool ycbcr = samples.photometric == 6;
    const std::uint32_t planes = separate ? samples.samples : 1;
    const std::uint32_t across = tiled ? (width + segmentWidth - 1) / segmentWidth : 1;
    const std::uint32_t down = (height + segmentHeight - 1) / segmentHeight;
    const std::uint32_t columns = tiled ? segmentWidth : width;
    std::vector<std::uint32_t> offsets, counts;
    std::string data;
    for (std::uint32_t plane = 0; plane < planes; ++plane)
        for (std::uint32_t row = 0; row < down; ++row)
            for (std::uint32_t column = 0; column < across; ++column) {
                // A strip ends at the image's last row; a tile is whole. YCbCr holds 2 x 2 blocks
                // of 4 luma and 2 chroma samples.
                const std::uint32_t rows =
                    tiled || row + 1 < down ? segmentHeight : height - row * segmentHeight;
                std::size_t bytes = std::size_t(columns) * rows * (separate ? 1 : samples.samples) * samples.bits / 8;
                if (samples.bits < 8) bytes = std::size_t((columns * samples.bits + 7) / 8) * rows;
                if (ycbcr) bytes = std::size_t((columns + 1) / 2) * ((rows + 1) / 2) * 6;
                const std::string stream = PackBitsFill(bytes, value);
                offsets.push_back(static_cast<std::uint32_t>(data.size()));
                counts.push_back(static_cast<std::uint32_t>(stream.size()));
                data += stream;
            }
    std::vector<TiffEntry> entries = {{256, 4, width},      {257, 4, height}, {259, 3, 32773},
                                      {262, 3, samples.photometric}, {277, 3, samples.samples},
                                      {284, 3, samples.planar}};
    std::vector<TiffArrayEntry> arrays = {
        {258, std::vector<std::uint32_t>(samples.samples, samples.bits), false, 3}};
    if (samples.extra != kNoExtraSample) arrays.push_back({338, {samples.extra}, false, 3});
    if (samples.photometric == 3) {
        // Red, green, blue ramps of the palette's entries.
        const std::uint32_t entriesInMap = 1u << samples.bits;
        std::vector<std::uint32_t> map;
        for (std::uint32_t channel = 0; channel < 3; ++channel)
            for (std::uint32_t i = 0; i < entriesInMap; ++i)
                map.push_back((channel == 1 ? entriesInMap - 1 - i : i) * 65535 / (entriesInMap - 1));
        arrays.push_back({320, map, false, 3});
    }
    if (tiled) {
        entries.push_back({322, 4, segmentWidth});
        entries.push_back({323, 4, segmentHeight});
        arrays.push_back({324, offsets, true});
        arrays.push_back({325, counts});
    } else {
        entries.push_back({278, 4, segmentHeight});
        arrays.push_back({273, offsets, true});
        arrays.push_back({279, counts});
    }
    return TiffBytes(entries, arrays, data);
}

// An 8-bit grey TIFF in one strip of rowsPerStrip rows holding data, ImageLength written once
// per entry of heights, with an Orientation entry unless orientation is 0.
inline std::string GreyTiffStrip(std::uint32_t width, std::initializer_list<std::uint32_t> heights,
                                 std::uint32_t rowsPerStrip, const std::string& data, std::uint16_t orientation = 0) {
    std::vector<TiffEntry> entries = {{256, 4, width}};
    for (std::uint32_t h : heights) entries.push_back({257, 4, h});
    entries.insert(entries.end(), {{258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, kTiffData}});
    if (orientation != 0) entries.push_back({274, 3, orientation});
    entries.insert(entries.end(),
                   {{277, 3, 1}, {278, 4, rowsPerStrip}, {279, 4, static_cast<std::uint32_t>(data.size())}});
    return TiffBytes(entries, data);
}

// An 8-bit grey TIFF in one tile of the given size, holding tileBytes zero bytes.
inline std::string GreyTiffTile(std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth,
                                std::uint32_t tileHeight, std::uint32_t tileBytes) {
    return TiffBytes({{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1},
                      {322, 4, tileWidth}, {323, 4, tileHeight}, {324, 4, kTiffData}, {325, 4, tileBytes}},
                     std::string(tileBytes, '\0'));
}

// A 16 x 16 grey TIFF in one uncompressed strip whose `tags` private tags (65000 on, UNDEFINED)
// all point at one blob of blobBytes bytes, stored once before the strip: libtiff copies the blob
// for every tag as it reads the directory.
inline std::string TiffWithSharedTagData(std::uint32_t tags, std::uint32_t blobBytes) {
    std::vector<TiffEntry> entries = {{256, 4, 16}, {257, 4, 16}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                      {277, 3, 1},  {278, 4, 16}, {279, 4, 256}};
    for (std::uint32_t i = 0; i < tags; ++i) entries.push_back({static_cast<std::uint16_t>(65000 + i), 7, kTiffData, blobBytes});
    std::string pixels;
    for (int i = 0; i < 256; ++i) pixels.push_back(static_cast<char>(i));
    return TiffBytes(entries, {{273, {blobBytes}, true}}, std::string(blobBytes, 'b') + pixels);
}

// libtiff's encoder levels (TIFFTAG_LZMAPRESET, TIFFTAG_ZSTD_LEVEL) for LibtiffTiff; 0: its default.
struct TiffLevel {
    int level = 0;
};

// A TIFF written by libtiff's own encoders (LZW 5, deflate 8, ZSTD 50000, LZMA 34925, LERC 34887,
// none 1, ...) of width x height of the given samples (no palette, no YCbCr), in tiles of
// segmentWidth x segmentHeight or, without tiled, strips of segmentHeight rows, as BigTIFF with
// big, at the encoder's level (its default unless given); its samples are ramps across and down the image, different in each sample. Empty when
// libtiff cannot write it (a compression it was built without).
inline std::string LibtiffTiff(std::uint32_t width, std::uint32_t height, const TiffSamples& samples,
                               std::uint16_t compression, bool tiled, std::uint32_t segmentWidth,
                               std::uint32_t segmentHeight, bool big = false, TiffLevel level = {}) {
    char path[] = "/tmp/tiff_bytes-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return std::string();
    ::close(fd);
    TIFFErrorHandler previous = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler previousWarning = TIFFSetWarningHandler(nullptr);
    bool ok = false;
    if (TIFF* tif = TIFFOpen(path, big ? "w8" : "w")) {
        const bool separate = samples.planar == 2;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples.samples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, samples.bits);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, samples.planar);
        if (samples.extra != kNoExtraSample) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &samples.extra);
        ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) == 1;
        if (ok && level.level > 0 && compression == COMPRESSION_LZMA) TIFFSetField(tif, TIFFTAG_LZMAPRESET, level.level);
        if (ok && level.level > 0 && compression == COMPRESSION_ZSTD) TIFFSetField(tif, TIFFTAG_ZSTD_LEVEL, level.level);
        if (tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, segmentWidth);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, segmentHeight);
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, segmentHeight);
        }
        const std::uint32_t columns = tiled ? segmentWidth : width;
        const std::uint32_t rows = segmentHeight;
        const std::uint32_t perPixel = separate ? 1 : samples.samples;
        const std::uint32_t planes = separate ? samples.samples : 1;
        std::vector<std::uint8_t> segment(std::size_t(columns) * rows * perPixel * samples.bits / 8);
        for (std::uint32_t plane = 0; ok && plane < planes; ++plane)
            for (std::uint32_t y0 = 0; ok && y0 < height; y0 += rows)
                for (std::uint32_t x0 = 0; ok && x0 < (tiled ? width : 1); x0 += columns) {
                    const std::uint32_t segmentRows = tiled || y0 + rows <= height ? rows : height - y0;
                    std::size_t i = 0;
                    for (std::uint32_t y = 0; y < segmentRows; ++y)
                        for (std::uint32_t x = 0; x < columns; ++x)
                            for (std::uint32_t s = 0; s < perPixel; ++s) {
                                const std::uint32_t sample = plane + s;
                                const std::uint32_t v = ((x0 + x) * 3 + (y0 + y) * 2 + sample * 70) & 0xFF;
                                if (samples.bits == 16) {
                                    const std::uint16_t v16 = static_cast<std::uint16_t>(v * 257);
                                    std::memcpy(&segment[i], &v16, 2);
                                    i += 2;
                                } else {
                                    segment[i++] = static_cast<std::uint8_t>(v);
                                }
                            }
                    const tmsize_t bytes = static_cast<tmsize_t>(i);
                    ok = tiled ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(plane)),
                                                      segment.data(), bytes) == bytes
                               : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, static_cast<std::uint16_t>(plane)),
                                                       segment.data(), bytes) == bytes;
                }
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(previous);
    TIFFSetWarningHandler(previousWarning);
    std::string bytes;
    if (ok)
        if (std::FILE* file = std::fopen(path, "rb")) {
            char buffer[1 << 16];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
            std::fclose(file);
        }
    std::remove(path);
    return bytes;
}

// The CRC-32 of the .xz format (and zlib's) of bytes.
inline std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The TIFF with every LZMA stream's first block declaring the dictionary of LZMA2 property byte
// `code` (40: 4 GiB - 1; 37: 1.5 GiB; 28: 64 MiB; 22: 8 MiB), its block header's CRC-32 made anew: the
// streams decode as before, liblzma allocating that dictionary for each. Streams as libtiff
// writes them (no sizes in the block header, filters of one-byte identifiers and properties).
inline std::string WithLzmaDictionary(std::string tiff, unsigned char code) {
    static const char kMagic[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
    for (std::size_t at = tiff.find(std::string(kMagic, 6)); at != std::string::npos;
         at = tiff.find(std::string(kMagic, 6), at + 1)) {
        const std::size_t block = at + 12;
        if (block + 8 > tiff.size()) break;
        unsigned char* header = reinterpret_cast<unsigned char*>(&tiff[block]);
        const std::size_t headerBytes = (std::size_t(header[0]) + 1) * 4;
        if ((header[1] & 0xFC) != 0 || block + headerBytes > tiff.size()) continue;
        std::size_t filter = 2;
        for (int f = 0; f <= (header[1] & 3) && filter + 2 < headerBytes; ++f, filter += 2 + header[filter + 1]) {
            if (header[filter] == 0x21 && header[filter + 1] == 1) header[filter + 2] = code;
        }
        const std::uint32_t crc = Crc32(header, headerBytes - 4);
        for (int i = 0; i < 4; ++i) header[headerBytes - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    }
    return tiff;
}

// The TIFF with every ZSTD frame declaring the window of descriptor byte `descriptor` ((log2 -
// 10) << 3: 0x88 is 2^27 bytes), where its header has a window descriptor (libtiff's streaming
// frames do): the frames decode as before, zstd buffering that window for each.
inline std::string WithZstdWindow(std::string tiff, unsigned char descriptor) {
    static const char kMagic[] = {'\x28', '\xB5', '\x2F', '\xFD'};
    for (std::size_t at = tiff.find(std::string(kMagic, 4)); at != std::string::npos;
         at = tiff.find(std::string(kMagic, 4), at + 1)) {
        if (at + 6 > tiff.size() || (static_cast<unsigned char>(tiff[at + 4]) & 0x20) != 0) continue;
        tiff[at + 5] = static_cast<char>(descriptor);
    }
    return tiff;
}

// The TIFF with the magic number of every ZSTD frame set to `version`'s (0x27: zstd 0.7's, a
// format before 1.0 that zstd still decodes): the frames' bytes otherwise as before.
inline std::string WithZstdFrameVersion(std::string tiff, unsigned char version) {
    static const char kMagic[] = {'\x28', '\xB5', '\x2F', '\xFD'};
    for (std::size_t at = tiff.find(std::string(kMagic, 4)); at != std::string::npos;
         at = tiff.find(std::string(kMagic, 4), at + 1))
        tiff[at] = static_cast<char>(version);
    return tiff;
}

// A TIFF of a 16 x 16 grey frame in one uncompressed strip whose first directory holds `unknown`
// further entries of tags libtiff does not know (65535 down, one SHORT each, in the entry).
inline std::string TiffWithUnknownTags(std::uint32_t unknown) {
    std::vector<TiffEntry> entries = {{256, 4, 16}, {257, 4, 16}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                      {273, 4, kTiffData}, {277, 3, 1}, {278, 4, 16}, {279, 4, 256}};
    for (std::uint32_t i = 0; i < unknown; ++i) entries.push_back({static_cast<std::uint16_t>(65535 - i), 3, i & 0xFFFF});
    std::string pixels;
    for (int i = 0; i < 256; ++i) pixels.push_back(static_cast<char>(i));
    return TiffBytes(entries, pixels);
}

// An uncompressed 8-bit TIFF of width x height in `planes` separate planes (samples; grey, the
// rest extra samples) of strips of one row, every strip pointing at one row of zero bytes, with
// StripOffsets and StripByteCounts stored as BYTE values (offsets below 256: the row stands
// right after the header). libtiff holds every value as 8 bytes.
inline std::string TiffWithByteStripArrays(std::uint32_t width, std::uint32_t height, std::uint32_t planes) {
    const std::uint32_t strips = height * planes;
    std::string out = {'I', 'I', 42, 0};
    auto put = [&out](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t entries = 10;
    const std::uint32_t row = 8 + 2 + 12 * entries + 4;  // the row right after the directory
    const std::uint32_t arrays = row + width;
    put(8, 4);
    put(entries, 2);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, 4);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 1, strips, arrays);
    entry(277, 3, 1, planes);
    entry(278, 4, 1, 1);
    entry(279, 1, strips, arrays + strips);
    entry(284, 3, 1, 2);
    put(0, 4);
    out += std::string(width, '\0');
    out += std::string(strips, static_cast<char>(row));
    out += std::string(strips, static_cast<char>(width));
    return out;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_TIFF_BYTES_H
