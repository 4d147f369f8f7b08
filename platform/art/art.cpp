/*
 * Chooses a format by file extension and runs the matching reader or writer around the SAUCE
 * record. Reading strips the record first, since ANSI and BinaryText take their width and iCE
 * colours from it and their readers must see only the data. Writing goes the other way: the
 * format's writer makes the data, then a record describing it is appended. A page over the limit
 * is reported by throwing FormatError.
 */
#include "platform/art/art.h"

#include <algorithm>
#include <cctype>

#include "platform/art/formats.h"

namespace art {

std::optional<Format> format_of(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: a.xb/frame has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "xb") return Format::xbin;
    if (extension == "bin") return Format::binary_text;
    if (extension == "ans") return Format::ansi;
    return std::nullopt;
}

const char* extension_of(Format format) {
    switch (format) {
        case Format::xbin:
            return "xb";
        case Format::binary_text:
            return "bin";
        case Format::ansi:
            return "ans";
    }
    return "";
}

void check_page(int columns, int rows, PageLimit limit) {
    if (columns > limit.columns) {
        throw FormatError{"a width of " + std::to_string(columns) +
                          " columns is not supported: at most " + std::to_string(limit.columns)};
    }
    if (rows > limit.rows) {
        throw FormatError{std::to_string(rows) + " rows are not supported: at most " +
                          std::to_string(limit.rows)};
    }
}

ReadResult read(Format format, std::vector<uint8_t> bytes, PageLimit limit) {
    ReadResult result;
    // Must come before the readers run: it cuts the record off bytes, which they would otherwise
    // take for picture data.
    result.sauce = take_sauce(bytes);
    const Sauce* sauce = result.sauce ? &*result.sauce : nullptr;
    switch (format) {
        case Format::xbin:
            result.picture = read_xbin(bytes, limit);
            break;
        case Format::binary_text: {
            // The file type holds half the width; 0 is a writer's way of saying 160.
            const int columns = sauce && sauce->data_type == kDataBinaryText && sauce->file_type
                                    ? sauce->file_type * 2
                                    : 80;
            result.picture = read_binary_text(bytes, columns, limit);
            break;
        }
        case Format::ansi: {
            // TInfo1 counts as the width only in a character record; a 0 there, another data type
            // or no record at all gives 80 columns.
            const int columns = sauce && sauce->data_type == kDataCharacter && sauce->tinfo[0]
                                    ? sauce->tinfo[0]
                                    : 80;
            result.picture = read_ansi(bytes, columns, limit);
            break;
        }
    }
    // Set after reading, because the text readers return a fresh Picture. Without a record it
    // keeps the default, blinking.
    if (format != Format::xbin && sauce) {
        result.picture.ice_colours = (sauce->flags & kFlagNonBlink) != 0;
    }
    return result;
}

std::vector<uint8_t> write(Format format, const Picture& picture, const Labels& labels,
                           std::vector<std::string>& notes) {
    Sauce sauce;
    sauce.title = labels.title;
    sauce.author = labels.author;
    sauce.group = labels.group;
    sauce.date = labels.date;
    std::vector<uint8_t> bytes;
    switch (format) {
        case Format::xbin:
            // XBin says everything in its own header: SAUCE has only its size.
            bytes = write_xbin(picture);
            sauce.data_type = kDataXBin;
            sauce.tinfo[0] = static_cast<uint16_t>(picture.columns);
            sauce.tinfo[1] = static_cast<uint16_t>(picture.rows);
            break;
        case Format::binary_text:
            // Throws unless the width is even and at most 510, so the half stored below fits its
            // byte: 160 columns give 80, and 510 give 255.
            bytes = write_binary_text(picture);
            sauce.data_type = kDataBinaryText;
            sauce.file_type = static_cast<uint8_t>(picture.columns / 2);
            // The standard leaves TInfo1 unused here, but viewers that read a
            // width only from there (ansilove -S) then open the file at it.
            sauce.tinfo[0] = static_cast<uint16_t>(picture.columns);
            sauce.flags = text_flags(picture);
            sauce.font_name = "IBM VGA";
            break;
        case Format::ansi:
            bytes = write_ansi(picture, notes);
            sauce.data_type = kDataCharacter;
            sauce.file_type = kFileAnsi;
            sauce.tinfo[0] = static_cast<uint16_t>(picture.columns);
            sauce.tinfo[1] = static_cast<uint16_t>(picture.rows);
            sauce.flags = text_flags(picture);
            sauce.font_name = "IBM VGA";
            break;
    }
    // Comes last, since the record stores the size that bytes has when this call begins.
    append_sauce(bytes, sauce);
    return bytes;
}

}  // namespace art
