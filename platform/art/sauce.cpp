// The SAUCE record: 128 bytes at the end of a file, after an end-of-file mark
// (26) and an optional block of 64-byte comment lines, so that a program that
// reads only the data stops before it.
//
//   offset  size  field
//   0       5     "SAUCE"
//   5       2     version "00"
//   7       35    title, blank-padded
//   42      20    author
//   62      20    group
//   82      8     date, CCYYMMDD
//   90      4     size of the data before the record, little-endian
//   94      1     data type             95  1  file type
//   96      8     TInfo1 to TInfo4, 16 bits each
//   104     1     number of comment lines
//   105     1     flags                 106 22 TInfoS, zero-padded
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/art/formats.h"

namespace art {

namespace {

constexpr size_t kRecordBytes = 128;
constexpr size_t kCommentBytes = 64;
constexpr uint8_t kEndOfFile = 26;

std::string field(const uint8_t* at, size_t size) {
    std::string text(reinterpret_cast<const char*>(at), size);
    const size_t end = text.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

void put_field(std::vector<uint8_t>& out, const std::string& text, size_t size, char pad) {
    for (size_t i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : pad));
    }
}

uint16_t le16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<Sauce> take_sauce(std::vector<uint8_t>& bytes) {
    if (bytes.size() < kRecordBytes) return std::nullopt;
    const uint8_t* record = bytes.data() + bytes.size() - kRecordBytes;
    if (std::memcmp(record, "SAUCE", 5) != 0) return std::nullopt;

    Sauce sauce;
    sauce.title = field(record + 7, 35);
    sauce.author = field(record + 42, 20);
    sauce.group = field(record + 62, 20);
    sauce.date = field(record + 82, 8);
    sauce.data_type = record[94];
    sauce.file_type = record[95];
    for (int i = 0; i < 4; ++i) sauce.tinfo[i] = le16(record + 96 + 2 * i);
    sauce.flags = record[105];
    sauce.font_name = field(record + 106, 22);

    size_t data_end = bytes.size() - kRecordBytes;
    const size_t lines = record[104];
    const size_t block = 5 + lines * kCommentBytes;
    // A count that does not lead to a comment block is a writer's mistake;
    // the data then ends at the record.
    if (lines > 0 && data_end >= block &&
        std::memcmp(bytes.data() + data_end - block, "COMNT", 5) == 0) {
        for (size_t i = 0; i < lines; ++i) {
            sauce.comments.push_back(
                field(bytes.data() + data_end - block + 5 + i * kCommentBytes, kCommentBytes));
        }
        data_end -= block;
    }
    if (data_end > 0 && bytes[data_end - 1] == kEndOfFile) --data_end;
    bytes.resize(data_end);
    return sauce;
}

void append_sauce(std::vector<uint8_t>& bytes, const Sauce& sauce) {
    const auto data_size = static_cast<uint32_t>(bytes.size());
    bytes.push_back(kEndOfFile);
    if (!sauce.comments.empty()) {
        put_field(bytes, "COMNT", 5, ' ');
        for (const std::string& line : sauce.comments) put_field(bytes, line, kCommentBytes, ' ');
    }
    put_field(bytes, "SAUCE00", 7, ' ');
    put_field(bytes, sauce.title, 35, ' ');
    put_field(bytes, sauce.author, 20, ' ');
    put_field(bytes, sauce.group, 20, ' ');
    put_field(bytes, sauce.date, 8, ' ');
    put_le(bytes, data_size, 4);
    bytes.push_back(sauce.data_type);
    bytes.push_back(sauce.file_type);
    for (const uint16_t value : sauce.tinfo) put_le(bytes, value, 2);
    bytes.push_back(static_cast<uint8_t>(sauce.comments.size()));
    bytes.push_back(sauce.flags);
    put_field(bytes, sauce.font_name, 22, '\0');
}

uint8_t text_flags(const Picture& picture) {
    return static_cast<uint8_t>((picture.ice_colours ? kFlagNonBlink : 0) | kFlagNineDots |
                                kFlagLegacyAspect);
}

std::string sauce_date_today() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
        now = std::strtoll(epoch, nullptr, 10);
    std::tm day{};
    gmtime_r(&now, &day);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &day);
    return text;
}

}  // namespace art
