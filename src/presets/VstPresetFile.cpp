/*
 * Writes and reads the container format of preset files: a 48-byte header, the chunks, and a list
 * that says where each chunk lies. The writer can compute the list's offset in advance because it
 * stores a single chunk directly after the header. The reader assumes no such order: it follows
 * the header's offset to the list and the list's offsets to the chunks, and checks each against
 * the file's size before using it. All numbers are little-endian.
 */
#include "VstPresetFile.h"

#include <cstdio>
#include <cstring>

namespace ambrel::presets {

namespace {

constexpr std::size_t kClassIdSize = 32;
// Magic, version, class ID and list offset: 4 + 4 + 32 + 8 = 48 bytes. The first chunk of a
// written file starts here.
constexpr std::size_t kHeaderSize = 4 + 4 + kClassIdSize + 8;
constexpr std::size_t kListEntrySize = 4 + 8 + 8;
constexpr std::int32_t kFormatVersion = 1;
// The SDK's reader looks at no more than this many list entries.
constexpr std::int32_t kMaxEntries = 128;

void put32(std::vector<std::uint8_t>& out, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t word)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

void putId(std::vector<std::uint8_t>& out, const char (&id)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}

// Assembles `size` bytes, at most 8, lowest first. Neither this nor isId checks bounds;
// readVstPreset does so before each call.
std::uint64_t get(std::span<const std::uint8_t> bytes, std::size_t at, int size)
{
    std::uint64_t word = 0;
    for (int i = 0; i < size; ++i)
        word |= static_cast<std::uint64_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
    return word;
}

bool isId(std::span<const std::uint8_t> bytes, std::size_t at, const char (&id)[5])
{
    return std::memcmp(bytes.data() + at, id, 4) == 0;
}

} // namespace

std::string classIdText(std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4)
{
    char text[kClassIdSize + 1];
    // Four words of eight zero-padded digits fill 32 characters, and the extra array element holds
    // the terminator.
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", l1, l2, l3, l4);
    return text;
}

std::vector<std::uint8_t> writeVstPreset(const std::string& classId, std::span<const std::uint8_t> componentState)
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + componentState.size() + 8 + kListEntrySize);
    putId(out, "VST3");
    put32(out, kFormatVersion);
    std::string id = classId;
    // Forces exactly 32 characters, padding with '0' or cutting, since the offsets below count on
    // a 48-byte header.
    id.resize(kClassIdSize, '0');
    out.insert(out.end(), id.begin(), id.end());
    // For a state of 1600 bytes the list starts at 48 + 1600 = 1648, and the file ends at 1648 + 8
    // + 20 = 1676.
    const std::uint64_t listOffset = kHeaderSize + componentState.size();
    put64(out, listOffset);
    out.insert(out.end(), componentState.begin(), componentState.end());
    putId(out, "List");
    put32(out, 1);
    putId(out, "Comp");
    put64(out, kHeaderSize);
    put64(out, componentState.size());
    return out;
}

std::optional<VstPreset> readVstPreset(std::span<const std::uint8_t> bytes, std::string& why)
{
    if (bytes.size() < kHeaderSize || !isId(bytes, 0, "VST3")) {
        why = "not a VST 3 preset file (no \"VST3\" header)";
        return std::nullopt;
    }
    VstPreset preset;
    for (std::size_t i = 0; i < kClassIdSize; ++i) {
        const char c = static_cast<char>(bytes[8 + i]);
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) {
            why = "the preset file's class ID is not 32 hex digits";
            return std::nullopt;
        }
        // Only hex digits get this far, so anything from 'a' up is a lower-case digit. Upper case
        // makes the ID comparable with classIdText's.
        preset.classId.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    const std::uint64_t listOffset = get(bytes, 40, 8);
    // The order matters: once the offset is known not to exceed the size, the subtraction cannot
    // wrap, and the 8 bytes it demands cover the list's ID and count.
    if (listOffset < kHeaderSize || listOffset > bytes.size() || bytes.size() - listOffset < 8 ||
        !isId(bytes, static_cast<std::size_t>(listOffset), "List")) {
        why = "the preset file's chunk list is missing or damaged";
        return std::nullopt;
    }
    const std::size_t list = static_cast<std::size_t>(listOffset);
    const auto count = static_cast<std::int32_t>(get(bytes, list + 4, 4));
    // Dividing the remaining bytes by the entry size tells how many whole entries fit: 45 bytes
    // hold two. The count is known to be positive before it is cast to unsigned.
    if (count <= 0 || count > kMaxEntries ||
        (bytes.size() - list - 8) / kListEntrySize < static_cast<std::size_t>(count)) {
        why = "the preset file's chunk list is missing or damaged";
        return std::nullopt;
    }
    bool haveComponent = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t entry = list + 8 + static_cast<std::size_t>(i) * kListEntrySize;
        const std::uint64_t offset = get(bytes, entry + 4, 8);
        const std::uint64_t size = get(bytes, entry + 12, 8);
        // Compares the size with what is left after the offset, because offset + size could wrap:
        // 100 plus 2^64 - 50 gives 50 and would pass.
        if (offset > bytes.size() || size > bytes.size() - offset) {
            why = "a chunk of the preset file lies outside it (the file is truncated or damaged)";
            return std::nullopt;
        }
        // The first "Comp" chunk wins and later ones are ignored, though their bounds are still
        // checked. Chunks with other IDs are skipped.
        if (isId(bytes, entry, "Comp") && !haveComponent) {
            haveComponent = true;
            preset.componentState.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        } else if (isId(bytes, entry, "Cont")) {
            preset.hasControllerState = true;
        }
    }
    if (!haveComponent) {
        why = "the preset file holds no component state";
        return std::nullopt;
    }
    return preset;
}

} // namespace ambrel::presets
