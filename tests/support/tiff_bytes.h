// Little-endian TIFF files built entry by entry, for tests of the image loader's header check:
// tags may repeat or hold what no encoder writes, strips and tiles may point anywhere. Header
// only.
#ifndef SV_TESTS_SUPPORT_TIFF_BYTES_H
#define SV_TESTS_SUPPORT_TIFF_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace svtest {

// One directory entry of a single value; a value of kTiffData points at the data.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 SHORT, 4 LONG
    std::uint32_t value;
};
constexpr std::uint32_t kTiffData = 0xFFFFFFFFu;

// An entry of several LONG (or, with type 3, SHORT) values, written after the directory unless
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
    auto bytesOf = [](const TiffArrayEntry& a) { return static_cast<std::uint32_t>((a.type == 3 ? 2 : 4) * a.values.size()); };
    std::uint32_t dataOffset = arrayOffset;
    for (const TiffArrayEntry& a : arrays)
        if (bytesOf(a) > 4) dataOffset += bytesOf(a);
    auto putValues = [&](const TiffArrayEntry& a) {
        for (std::uint32_t v : a.values) put(v + (a.dataOffsets ? dataOffset : 0), a.type == 3 ? 2 : 4);
    };
    for (const TiffEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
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

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_TIFF_BYTES_H
