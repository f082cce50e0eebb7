// Windows-1252, the ANSI code page of the POSIX side, as the reader of a Wine
// prefix needs it: conversion between its single bytes and the UTF-16 code
// units of Wine's files, the folding by which Wine orders and matches names,
// and the order in which the scan sorts value names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace assocdump::wine {

// The UTF-16 code unit of one Windows-1252 byte (the five unassigned bytes map
// to the C1 controls of the same number, as Windows maps them).
char16_t Cp1252ToUnit(unsigned char byte);

// The Windows-1252 byte of a code unit; '?' when the code page lacks it.
char UnitToCp1252(char16_t unit);

std::u16string Cp1252ToUtf16(std::string_view text);
// Surrogate pairs become one '?' each, as the A functions give them.
std::string Utf16ToCp1252(std::u16string_view text);

// Simple lower-case mapping of a code unit (ASCII, Latin-1, Latin
// Extended-A and Greek/Cyrillic basic letters); other units are returned
// unchanged. This is the folding by which Wine orders and matches names.
char16_t LowerUnit(char16_t unit);

// Compares two names the way Wine's registry orders and matches them: code
// unit by code unit after LowerUnit, a name before its own extensions.
int CompareUnitsFolded(std::u16string_view a, std::u16string_view b);

// Compares two Windows-1252 names without regard to case in the order of the
// user's locale, which sorts symbols before digits and digits before
// letters (the order in which the scan sorts value names on POSIX).
int CompareCp1252IgnoreCase(std::string_view a, std::string_view b);

// UTF-8 <-> UTF-16 for file names on POSIX; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace assocdump::wine
