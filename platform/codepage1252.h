// Windows-1252, the ANSI code page of the POSIX side: conversion between its
// single bytes and UTF-16 code units, and the upper-casing Windows applies
// when it compares names without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The UTF-16 code unit of one Windows-1252 byte (the five unassigned bytes map
// to the C1 controls of the same number, as Windows maps them).
char16_t Cp1252ToUnit(unsigned char byte);

// The Windows-1252 byte of a code unit; '?' when the code page lacks it.
char UnitToCp1252(char16_t unit);

std::u16string Cp1252ToUtf16(std::string_view text);
// Surrogate pairs become one '?' each, as the A functions give them.
std::string Utf16ToCp1252(std::u16string_view text);

// Simple upper-case mapping of a code unit (ASCII, Latin-1, Latin Extended-A
// and Greek/Cyrillic basic letters); other units are returned unchanged.
char16_t UpperUnit(char16_t unit);

// Compares two names without regard to case, code unit by code unit after
// UpperUnit (the order of Windows' own registry).
int CompareUnitsIgnoreCase(std::u16string_view a, std::u16string_view b);

// Simple lower-case mapping of a code unit over the same letters as
// UpperUnit: the folding by which Wine orders and matches names.
char16_t LowerUnit(char16_t unit);

// Compares two names the way Wine's registry orders and matches them: code
// unit by code unit after LowerUnit, a name before its own extensions.
int CompareUnitsFolded(std::u16string_view a, std::u16string_view b);

// UTF-8 <-> UTF-16 for file names on POSIX; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
