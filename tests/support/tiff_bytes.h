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

// An entry of several LONG values, written after the directory; with dataOffsets the values
// are offsets into the data (0: its first byte).
struct TiffArrayEntry {
    std::uint16_t tag;
    std::vector<std::uint32_t> values;
    bool dataOffsets = false;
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
    std::uint32_t dataOffset = arrayOffset;
    for (const TiffArrayEntry& a : arrays)
        if (a.values.size() > 1) dataOffset += static_cast<std::uint32_t>(4 * a.values.size());
    for (const TiffEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value == kTiffData ? dataOffset : e.value, e.type == 3 ? 2 : 4);
        if (e.type == 3) put(0, 2);
    }
    for (const TiffArrayEntry& a : arrays) {
        put(a.tag, 2);
        put(4, 2);
        put(static_cast<std::uint32_t>(a.values.size()), 4);
        // A single value stands in the entry itself.
        put(a.values.size() == 1 ? a.values[0] + (a.dataOffsets ? dataOffset : 0) : arrayOffset, 4);
        if (a.values.size() > 1) arrayOffset += static_cast<std::uint32_t>(4 * a.values.size());
    }
    put(0, 4);
    for (const TiffArrayEntry& a : arrays)
        if (a.values.size() > 1)
            for (std::uint32_t v : a.values) put(v + (a.dataOffsets ? dataOffset : 0), 4);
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
