// The registry cases of the scan tests, shared by the in-memory run and the
// runs over the machine registry (Wine's system.reg on POSIX, the registry
// itself on Windows). Key paths are relative to Software\Classes.
#pragma once

#include <string>
#include <vector>

namespace assocdump_test {

// EmptyBinary and EmptyDword: values of those types without any data.
enum class Kind { String, ExpandString, Dword, EmptyBinary, EmptyDword };

// One value to write under a key; rows with the same key add several values to it, as .lxd does
// with Alpha and Beta. The data is text for every kind: a Dword is given in decimal, so "3"
// becomes the number 3, and the two empty kinds ignore it.
struct Value {
    std::string key;
    std::string name;  // "" for the default value
    Kind kind;
    std::string data;
};

// One line the scan should produce. The field is the extension without its dot, filled with blanks
// to six characters: .c gives c and five blanks, .lexivo fits exactly, .torrent keeps all seven
// characters, and a lone dot gives six blanks.
struct Entry {
    std::string className;
    std::string field;    // the extension field
    std::string program;  // the long path; the line holds its short form
};

// An empty expected list means that the case's classes produce no line. Entries stand in the order
// of the class names, not of the values: LexivoPadDot is written last among its values but
// expected second.
struct Case {
    const char* title;
    std::vector<Value> values;
    std::vector<Entry> expected;
};

// Upper case throughout, unlike the file on disk, so a match shows that paths are compared without
// regard to case. The ending matters too: .EXE is found, while the case with Viewer.Exe expects
// nothing.
inline const std::string kViewer = "C:\\LEXIVO\\VIEWER.EXE";
// Contains blanks, so the case that uses it puts the path in quotes.
inline const std::string kSpaced = "C:\\Program Files\\Lexivo Viewer\\view.exe";

// The files that exist in every case (as created on disk: other letter case).
inline const std::vector<std::string> kFilesOnDisk = {
    "C:\\lexivo\\viewer.exe",
    "C:\\Program Files\\Lexivo Viewer\\view.exe",
};

// The key below a class that holds its open command: LexivoTwice gives
// LexivoTwice\shell\Open\Command.
inline std::string Cmd(const std::string& cls) { return cls + "\\shell\\Open\\Command"; }

// On Windows the fixture writes all cases into one registry, so a class or extension used by two
// cases would mix their values. On POSIX the fixture copies testdata/system.reg and ignores this
// list, so a new case needs its keys there as well.
inline const std::vector<Case>& Cases() {
    // Key and value names are chosen for their order. -lexivo-names sorts before .lxn, because the
    // hyphen is 0x2D and the dot 0x2E, so a key that is no extension names the class first. In
    // .lxd the number Alpha comes before Beta and blocks the key; in .lxf Alpha already names the
    // class before the number is reached. A hex escape takes in every hex digit that follows it,
    // so \xE9 has to stay at the end of its string.
    static const std::vector<Case> cases = {
        {"quoted path with a quoted %1",
         {{Cmd("LexivoQuoted"), "", Kind::String, "\"" + kSpaced + "\" \"%1\""},
          {".lxq", "", Kind::String, "LexivoQuoted"}},
         {{"LexivoQuoted", "lxq   ", kSpaced}}},
        {"only .EXE, arguments cut off",
         {{Cmd("LexivoUpper"), "", Kind::String, kViewer + " %1"},
          {".lxu", "", Kind::String, "LexivoUpper"}},
         {{"LexivoUpper", "lxu   ", kViewer}}},
        {"mixed-case .Exe is not found",
         {{Cmd("LexivoMixed"), "", Kind::String, "C:\\LEXIVO\\Viewer.Exe"},
          {".lxm", "", Kind::String, "LexivoMixed"}},
         {}},
        {"two extension keys name one class: the first counts",
         {{Cmd("LexivoTwice"), "", Kind::String, kViewer},
          {".lxt1", "", Kind::String, "LexivoTwice"},
          {".lxt2", "", Kind::String, "LexivoTwice"}},
         {{"LexivoTwice", "lxt1  ", kViewer}}},
        {"a non-extension key names the class first",
         {{Cmd("LexivoNamedFirst"), "", Kind::String, kViewer},
          {"-lexivo-names", "", Kind::String, "LexivoNamedFirst"},
          {".lxn", "", Kind::String, "LexivoNamedFirst"}},
         {}},
        {"a named value names the class",
         {{Cmd("LexivoByValue"), "", Kind::String, kViewer},
          {".lxv", "", Kind::String, "LexivoSomethingElse"},
          {".lxv", "Zed", Kind::String, "LexivoByValue"}},
         {{"LexivoByValue", "lxv   ", kViewer}}},
        {"a value that is not a string blocks the key; a later key counts",
         {{Cmd("LexivoBlocked"), "", Kind::String, kViewer},
          {".lxd", "Alpha", Kind::Dword, "1"},
          {".lxd", "Beta", Kind::String, "LexivoBlocked"},
          {".lxe", "", Kind::String, "LexivoBlocked"}},
         {{"LexivoBlocked", "lxe   ", kViewer}}},
        {"a value that is not a string after the match",
         {{Cmd("LexivoAfter"), "", Kind::String, kViewer},
          {".lxf", "Alpha", Kind::String, "LexivoAfter"},
          {".lxf", "Beta", Kind::Dword, "2"}},
         {{"LexivoAfter", "lxf   ", kViewer}}},
        {"names differing in case do not match",
         {{Cmd("LexivoCase"), "", Kind::String, kViewer}, {".lxc", "", Kind::String, "lexivocase"}},
         {}},
        {"extension fields of 1, 4, 6 and 7 characters and of a lone dot",
         {{Cmd("LexivoPadC"), "", Kind::String, kViewer},
          {".c", "", Kind::String, "LexivoPadC"},
          {Cmd("LexivoPadJpeg"), "", Kind::String, kViewer},
          {".jpeg", "", Kind::String, "LexivoPadJpeg"},
          {Cmd("LexivoPadSix"), "", Kind::String, kViewer},
          {".lexivo", "", Kind::String, "LexivoPadSix"},
          {Cmd("LexivoPadTorrent"), "", Kind::String, kViewer},
          {".torrent", "", Kind::String, "LexivoPadTorrent"},
          {Cmd("LexivoPadDot"), "", Kind::String, kViewer},
          {".", "", Kind::String, "LexivoPadDot"}},
         {{"LexivoPadC", "c     ", kViewer},
          {"LexivoPadDot", "      ", kViewer},
          {"LexivoPadJpeg", "jpeg  ", kViewer},
          {"LexivoPadSix", "lexivo", kViewer},
          {"LexivoPadTorrent", "torrent", kViewer}}},
        {"a command in a named value only",
         {{Cmd("LexivoNamedCommand"), "Zulu", Kind::String, kViewer},
          {".lxz", "", Kind::String, "LexivoNamedCommand"}},
         {{"LexivoNamedCommand", "lxz   ", kViewer}}},
        {"a command that is not a string",
         {{Cmd("LexivoDwordCommand"), "", Kind::Dword, "3"},
          {".lxw", "", Kind::String, "LexivoDwordCommand"}},
         {}},
        {"an empty command",
         {{Cmd("LexivoEmpty"), "", Kind::String, ""}, {".lxy", "", Kind::String, "LexivoEmpty"}},
         {}},
        {"an unexpanded environment reference",
         {{Cmd("LexivoEnv"), "", Kind::ExpandString, "%SystemRoot%\\lexivo.exe \"%1\""},
          {".lxr", "", Kind::String, "LexivoEnv"}},
         {}},
        {"a program that does not exist",
         {{Cmd("LexivoMissing"), "", Kind::String, "C:\\LEXIVO\\absent.exe"},
          {".lxa", "", Kind::String, "LexivoMissing"}},
         {}},
        {"an expandable string command",
         {{Cmd("LexivoExpand"), "", Kind::ExpandString, kViewer + " \"%1\""},
          {".lxx", "", Kind::String, "LexivoExpand"}},
         {{"LexivoExpand", "lxx   ", kViewer}}},
        {"values without data read as empty strings, whatever their type",
         {{Cmd("LexivoNoData"), "", Kind::String, kViewer},
          {".lxo", "AAEmpty", Kind::EmptyBinary, ""},
          {".lxo", "ABEmpty", Kind::EmptyDword, ""},
          {".lxo", "Beta", Kind::String, "LexivoNoData"}},
         {{"LexivoNoData", "lxo   ", kViewer}}},
        {"no key names the class", {{Cmd("LexivoOrphan"), "", Kind::String, kViewer}}, {}},
        {"a class name outside ASCII, written as the code page's byte",
         {{Cmd("LexivoCaf\xE9"), "", Kind::String, kViewer},
          {".lxcaf\xE9", "", Kind::String, "LexivoCaf\xE9"}},
         {{"LexivoCaf\xE9", "lxcaf\xE9", kViewer}}},
    };
    return cases;
}

}  // namespace assocdump_test
