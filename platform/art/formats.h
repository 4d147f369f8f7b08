// The pieces of the art library, one file each: the SAUCE record and the three
// formats. Only art.cpp calls them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/art/art.h"

namespace art {

// SAUCE's data types and the flags of text pictures (ANSI and BinaryText).
constexpr uint8_t kDataCharacter = 1;
constexpr uint8_t kFileAnsi = 1;
constexpr uint8_t kDataBinaryText = 5;
constexpr uint8_t kDataXBin = 6;
constexpr uint8_t kFlagNonBlink = 0x01;      // bit 0: attribute bit 7 is a bright background
constexpr uint8_t kFlagNineDots = 0x04;      // bits 1-2 = 2: letters 9 dots apart
constexpr uint8_t kFlagLegacyAspect = 0x08;  // bits 3-4 = 1: stretched, as a 4:3 screen showed it

// Removes a SAUCE record, its comments and the end-of-file mark before them
// from `bytes`, and returns the record; none when the file has no record.
std::optional<Sauce> take_sauce(std::vector<uint8_t>& bytes);

// Appends the end-of-file mark, the comments and the record, which holds the
// size of the data before them.
void append_sauce(std::vector<uint8_t>& bytes, const Sauce& sauce);

// The record's fields for text pictures, as the VGA showed them.
uint8_t text_flags(const Picture& picture);

// Throws FormatError for a page beyond the limit: `columns` wide or `rows`
// high (0: not known yet).
void check_page(int columns, int rows, PageLimit limit);

Picture read_xbin(const std::vector<uint8_t>& bytes, PageLimit limit);
std::vector<uint8_t> write_xbin(const Picture& picture);

Picture read_binary_text(const std::vector<uint8_t>& bytes, int columns, PageLimit limit);
std::vector<uint8_t> write_binary_text(const Picture& picture);

Picture read_ansi(const std::vector<uint8_t>& bytes, int columns, PageLimit limit);
std::vector<uint8_t> write_ansi(const Picture& picture, std::vector<std::string>& notes);

}  // namespace art
