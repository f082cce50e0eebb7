// The character sets lexivo-view decodes, as constant data: the names a
// document, a FidoNet kludge or the command line may give them by, the
// Windows code page numbers an RTF header uses, and for each the name glibc's
// iconv knows it by.
//
// Every set here keeps the ASCII bytes where ASCII has them (at least CR and
// LF), because the filters mark line ends with single bytes; the 7-bit
// national sets of FidoNet's first level replace a few punctuation marks only.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

struct CharsetLabel {
    std::string_view label;      // compared without regard to ASCII case
    std::string_view iconvName;  // what iconv_open is given
};

struct CodePageCharset {
    int codePage;
    std::string_view iconvName;
};

// Labels of web pages (the common ones of the WHATWG list: ISO-8859-1 and
// ASCII are read as Windows-1252, a superset, as browsers do), the FidoNet
// CHRS identifiers (FTS-5003, its obsolete ones included) and iconv's own
// spellings of the same sets.
inline constexpr CharsetLabel CharsetLabels[] = {
    // Unicode
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"unicode-1-1-utf-8", "UTF-8"},
    // Windows code pages
    {"windows-1252", "CP1252"},
    {"cp1252", "CP1252"},
    {"x-cp1252", "CP1252"},
    {"ansi", "CP1252"},
    {"iso-8859-1", "CP1252"},
    {"iso8859-1", "CP1252"},
    {"iso_8859-1", "CP1252"},
    {"iso-ir-100", "CP1252"},
    {"latin1", "CP1252"},
    {"latin-1", "CP1252"},
    {"l1", "CP1252"},
    {"cp819", "CP1252"},
    {"ibm819", "CP1252"},
    {"ascii", "CP1252"},
    {"us-ascii", "CP1252"},
    {"ansi_x3.4-1968", "CP1252"},
    {"windows-1250", "CP1250"},
    {"cp1250", "CP1250"},
    {"x-cp1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"cp1251", "CP1251"},
    {"x-cp1251", "CP1251"},
    {"windows-1253", "CP1253"},
    {"cp1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"cp1254", "CP1254"},
    {"iso-8859-9", "CP1254"},
    {"latin5", "CP1254"},
    {"latin-5", "CP1254"},
    {"l5", "CP1254"},
    {"windows-1255", "CP1255"},
    {"cp1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"cp1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"cp1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"cp1258", "CP1258"},
    {"windows-874", "CP874"},
    {"cp874", "CP874"},
    {"tis-620", "CP874"},
    {"iso-8859-11", "CP874"},
    // ISO 8859
    {"iso-8859-2", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"latin-2", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"latin-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"latin-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"arabic", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-10", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"latin9", "ISO-8859-15"},
    {"latin-9", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    // KOI8
    {"koi8-r", "KOI8-R"},
    {"koi8r", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"cskoi8r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8-ru", "KOI8-U"},
    // DOS code pages; IBMPC and +7_FIDO are FidoNet's old names
    {"cp437", "CP437"},
    {"ibm437", "CP437"},
    {"ibmpc", "CP437"},
    {"cp737", "CP737"},
    {"cp775", "CP775"},
    {"cp850", "CP850"},
    {"ibm850", "CP850"},
    {"cp852", "CP852"},
    {"ibm852", "CP852"},
    {"cp855", "CP855"},
    {"cp857", "CP857"},
    {"cp860", "CP860"},
    {"cp861", "CP861"},
    {"cp862", "CP862"},
    {"cp863", "CP863"},
    {"cp864", "CP864"},
    {"cp865", "CP865"},
    {"cp866", "CP866"},
    {"ibm866", "CP866"},
    {"+7_fido", "CP866"},
    {"+7", "CP866"},
    {"cp869", "CP869"},
    {"cp1125", "CP1125"},
    // Macintosh
    {"macintosh", "MACINTOSH"},
    {"mac", "MACINTOSH"},
    {"x-mac-roman", "MACINTOSH"},
    {"csmacintosh", "MACINTOSH"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"x-mac-ukrainian", "MAC-CYRILLIC"},
    {"mac-cyrillic", "MAC-CYRILLIC"},
    // East Asian multi-byte sets
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"ms_kanji", "CP932"},
    {"windows-31j", "CP932"},
    {"cp932", "CP932"},
    {"euc-jp", "EUC-JP"},
    {"gbk", "GBK"},
    {"gb2312", "GBK"},
    {"cp936", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"cp950", "BIG5-HKSCS"},
    {"euc-kr", "CP949"},
    {"ks_c_5601-1987", "CP949"},
    {"cp949", "CP949"},
    {"windows-949", "CP949"},
    // FidoNet's 7-bit national sets (level 1)
    {"canadian", "ISO646-CA"},
    {"finnish", "ISO646-FI"},
    {"french", "ISO646-FR"},
    {"german", "ISO646-DE"},
    {"italian", "ISO646-IT"},
    {"norweg", "ISO646-NO"},
    {"portu", "ISO646-PT"},
    {"spanish", "ISO646-ES"},
    {"swedish", "ISO646-SE"},
    {"uk", "ISO646-GB"},
};

// Windows code pages by number, as RTF's \ansicpgN gives them; a label made
// of digits only is looked up here as well. 28591 (ISO-8859-1) is read as
// Windows-1252, like the label.
inline constexpr CodePageCharset CodePageCharsets[] = {
    {437, "CP437"},         {737, "CP737"},        {775, "CP775"},        {850, "CP850"},
    {852, "CP852"},         {855, "CP855"},        {857, "CP857"},        {860, "CP860"},
    {861, "CP861"},         {862, "CP862"},        {863, "CP863"},        {864, "CP864"},
    {865, "CP865"},         {866, "CP866"},        {869, "CP869"},        {874, "CP874"},
    {932, "CP932"},         {936, "GBK"},          {949, "CP949"},        {950, "BIG5-HKSCS"},
    {1125, "CP1125"},       {1250, "CP1250"},      {1251, "CP1251"},      {1252, "CP1252"},
    {1253, "CP1253"},       {1254, "CP1254"},      {1255, "CP1255"},      {1256, "CP1256"},
    {1257, "CP1257"},       {1258, "CP1258"},      {10000, "MACINTOSH"},  {10007, "MAC-CYRILLIC"},
    {20866, "KOI8-R"},      {21866, "KOI8-U"},     {28591, "CP1252"},     {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {65001, "UTF-8"},
};

// What each kind of document is read as when it names no character set.
inline constexpr std::string_view DocumentDefaultCharset = "CP1252";  // RTF, HTML, other filters
inline constexpr std::string_view WordPerfectCharset = "CP1251";      // what the WPD filter writes
inline constexpr std::string_view FidoNetDefaultCharset = "CP437";

// The iconv name of a label (surrounding blanks ignored, ASCII case
// ignored, digits only: a code page number); empty when it is not listed.
std::string_view CharsetForLabel(std::string_view label);

// The iconv name of a Windows code page; empty when it is not listed.
std::string_view CharsetForCodePage(long codePage);

// The character set of --charset NAME: a listed label, or else any name
// iconv accepts whose decoding keeps the ASCII bytes (so UTF-16 and the like
// are refused). Empty, with *error set, when it cannot be used.
std::string CharsetForOption(std::string_view name, std::string* error);

}  // namespace viewer
