// The built glyphsieve plug-in loaded by path, as a host loads it: its
// exports (the Unicode reading only, no CreateFilteredStream, so that a
// four-export host passes over it), its fixtures' texts, peeler keeping
// codesieve's bytes with it in Filters, and a differential check against
// codesieve: on WordPerfect 6 documents of ASCII text only, both readings
// give the same words.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filters/api/filter_api.h"
#include "filters/testkit/memory_host.h"
#include "platform/platform.h"
#include "testing/files.h"
#include "testing/paths.h"
#include "testing/process.h"

namespace {

using lexivo::testkit::Conversion;
using lexivo::testkit::FilterEntryPoints;
using lexivo::testkit::MemoryHost;

class Library {
  public:
    explicit Library(const char* name)
        : path_(lexivo::test::BuiltFilter(name)), handle_(platform::LoadLibraryByPath(path_)) {}
    ~Library() {
        if (handle_ != nullptr) platform::UnloadLibrary(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }
    template <typename Proc>
    Proc Find(const char* name) const {
        return reinterpret_cast<Proc>(platform::FindExport(handle_, name));
    }

  private:
    std::string path_;
    platform::LibraryHandle handle_;
};

// The UTF-8 opening of the loaded plug-in, in the shape of a create export.
lexivo::CreateFilteredStreamAsProc loadedCreateAs = nullptr;
lexivo::ResultCode LEXIVO_CALL CreateLoadedUtf8(lexivo::FilteredStream* Stream) {
    return loadedCreateAs(Stream, lexivo::TextFormUtf8);
}

FilterEntryPoints Utf8EntryPoints(const Library& glyphsieve) {
    loadedCreateAs = glyphsieve.Find<lexivo::CreateFilteredStreamAsProc>(
        lexivo::CreateFilteredStreamAsName);
    return {glyphsieve.Find<lexivo::GetFilterExtensionsProc>(lexivo::GetFilterExtensionsName),
            &CreateLoadedUtf8,
            glyphsieve.Find<lexivo::ReadFilteredStreamProc>(lexivo::ReadFilteredStreamName),
            glyphsieve.Find<lexivo::CloseFilteredStreamProc>(lexivo::CloseFilteredStreamName)};
}

FilterEntryPoints FourExports(const Library& library) {
    return {library.Find<lexivo::GetFilterExtensionsProc>(lexivo::GetFilterExtensionsName),
            library.Find<lexivo::CreateFilteredStreamProc>(lexivo::CreateFilteredStreamName),
            library.Find<lexivo::ReadFilteredStreamProc>(lexivo::ReadFilteredStreamName),
            library.Find<lexivo::CloseFilteredStreamProc>(lexivo::CloseFilteredStreamName)};
}

// The words of a text: runs of anything but blanks, tabs and line ends.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

TEST(GlyphsievePlugin, ExportsTheUnicodeReadingOnly) {
    Library glyphsieve("glyphsieve");
    ASSERT_TRUE(glyphsieve.Loaded()) << glyphsieve.Path();
    const FilterEntryPoints entry = Utf8EntryPoints(glyphsieve);
    ASSERT_NE(entry.extensions, nullptr);
    ASSERT_NE(loadedCreateAs, nullptr);
    ASSERT_NE(entry.read, nullptr);
    ASSERT_NE(entry.close, nullptr);
    EXPECT_EQ(std::string(entry.extensions(), 5), std::string("WPD\0\0", 5));
    EXPECT_EQ(glyphsieve.Find<void*>(lexivo::CreateFilteredStreamName), nullptr);

    const std::string sample = lexivo::test::ReadSourceFile("samples/dutch-letter.wpd");
    MemoryHost host(sample);
    const Conversion result = lexivo::testkit::convert(entry, host, {4096});
    EXPECT_EQ(result.createResult, 0u);
    EXPECT_EQ(result.text.compare(0, 38, "\rSluwe Sjaantje sloeg de slome slager\r"), 0)
        << result.text.substr(0, 60);
}

TEST(GlyphsievePlugin, PeelerKeepsCodesievesBytes) {
    lexivo::test::ScratchFolder folder("glyphsieve");
    const std::string output = folder / "letter.txt";
    const lexivo::test::ProgramRun run = lexivo::test::RunProgram(
        lexivo::test::BuiltProgram("peeler"),
        {lexivo::test::SourcePath("samples/dutch-letter.wpd"), output}, folder.Path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("codesieve"), std::string::npos) << run.output;
    EXPECT_EQ(lexivo::test::ReadBytes(output),
              lexivo::test::ReadSourceFile("filters/testkit/testdata/dutch-letter.txt"));
}

// A WordPerfect 6 document of ASCII words: blanks as 0x80, hard returns,
// and now and then a formatting function (a bold pair) around a word.
std::string AsciiDocument(std::uint32_t seed, std::string* words) {
    static const char* const vocabulary[] = {"alpha", "Bravo", "charlie,", "(delta)", "echo.",
                                             "42",    "x-ray", "[golf]",   "hotel;",  "India!"};
    std::mt19937 random(seed);
    std::string area;
    for (int i = 0; i < 400; ++i) {
        const std::string word = vocabulary[random() % 10];
        if (random() % 8 == 0) {
            area += "\xF2\x0C\xF2" + word + "\xF3\x0C\xF3";
        } else {
            area += word;
        }
        *words += word + " ";
        area += random() % 9 == 0 ? "\xCC" : "\x80";
    }
    area += "\xCC";
    const std::string header = std::string("\xFFWPC\x1E\x00\x00\x00\x01\x0A\x02\x01\x00\x00\x10\x00", 16);
    const std::string index = std::string("\x02\x00\x01\x00", 4) + std::string(10, '\0');
    return header + index + area;
}

TEST(GlyphsievePlugin, AsciiDocumentsGiveCodesievesWords) {
    Library glyphsieve("glyphsieve");
    Library codesieve("codesieve");
    ASSERT_TRUE(glyphsieve.Loaded() && codesieve.Loaded());
    const FilterEntryPoints utf8 = Utf8EntryPoints(glyphsieve);
    const FilterEntryPoints bytes = FourExports(codesieve);
    // (Not the sample letter: codesieve also writes the printable bytes of a
    // style function's body there, which the Unicode reading rightly leaves.)
    std::vector<std::string> documents = {
        lexivo::test::ReadSourceFile("filters/wordperfect-unicode/testdata/wp6-ascii.wpd")};
    std::vector<std::string> expected;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::string words;
        documents.push_back(AsciiDocument(seed, &words));
        expected.push_back(words);
    }
    for (std::size_t i = 0; i < documents.size(); ++i) {
        MemoryHost utf8Host(documents[i]);
        MemoryHost bytesHost(documents[i]);
        const Conversion unicode = lexivo::testkit::convert(utf8, utf8Host);
        const Conversion single = lexivo::testkit::convert(bytes, bytesHost);
        ASSERT_EQ(unicode.createResult, 0u) << "document " << i;
        ASSERT_EQ(single.createResult, 0u) << "document " << i;
        EXPECT_FALSE(Words(unicode.text).empty()) << "document " << i;
        EXPECT_EQ(Words(unicode.text), Words(single.text)) << "document " << i;
        if (i > 0) {
            EXPECT_EQ(Words(unicode.text), Words(expected[i - 1])) << "document " << i;
        }
    }
}

}  // namespace
