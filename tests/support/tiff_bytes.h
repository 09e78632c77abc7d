// Little-endian TIFF files built entry by entry, for tests of the image loader's header check:
// tags may repeat or hold what no encoder writes. Header only.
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

// A TIFF of one directory holding the entries in the order given, followed by data.
inline std::string TiffBytes(const std::vector<TiffEntry>& entries, const std::string& data) {
    std::string out = {'I', 'I', 42, 0};
    auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(8, 4);
    put(static_cast<std::uint32_t>(entries.size()), 2);
    const std::uint32_t dataOffset = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    for (const TiffEntry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value == kTiffData ? dataOffset : e.value, e.type == 3 ? 2 : 4);
        if (e.type == 3) put(0, 2);
    }
    put(0, 4);
    return out + data;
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
