// Documents written by other software come out as readable text with the
// formatting gone. The fixtures in testdata/ were written by pandoc and by
// AbiWord from harbour.md; the .txt files beside them hold the expected text.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "filters/testkit/memory_host.h"
#include "filters/rtf/rtf_reference.h"

namespace {

using lexivo::testkit::Conversion;
using lexivo::testkit::MemoryHost;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LEXIVO_SOURCE_DIR) + "/filters/rtf/testdata/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string convertFixture(const std::string& name) {
    const std::string doc = fixture(name);
    MemoryHost host(doc);
    Conversion c = lexivo::testkit::convert(host, {lexivo::StreamBlockSize});
    EXPECT_EQ(c.readResult, 0u);
    return c.text;
}

class WrittenDocuments : public ::testing::TestWithParam<const char*> {};

TEST_P(WrittenDocuments, GiveTheExpectedText) {
    const std::string name = GetParam();
    const std::string text = convertFixture(name + ".rtf");
    EXPECT_EQ(text, fixture(name + ".txt"));
}

TEST_P(WrittenDocuments, KeepTheProseAndDropTheMarkup) {
    const std::string text = convertFixture(std::string(GetParam()) + ".rtf");
    for (const char* prose :
         {"Notice to the Harbour Committee\r", "Dear members of the committee,\r",
          "Moorings 12 to 18 are free for visitors.\r", "The crane is booked on Tuesdays.\r",
          "Fees rise by 5% next spring.\r", "corrections", "Ada Quillfeather", "north pier",
          "accurate again"}) {
        EXPECT_NE(text.find(prose), std::string::npos) << prose;
    }
    for (const char* markup : {"\\", "{", "}", "\n", "Helvetica", "Nimbus", "Courier", "Heading",
                               "\\red", "fs24", "listtag"}) {
        EXPECT_EQ(text.find(markup), std::string::npos) << markup;
    }
}

INSTANTIATE_TEST_SUITE_P(Rtf, WrittenDocuments,
                         ::testing::Values("harbour-pandoc", "harbour-abiword"));

TEST(WrittenDocuments, CodePageBytesPassThrough) {
    // AbiWord writes the e acute as a hexadecimal escape and the typographic
    // quotes as \uN followed by their Windows-1252 fallback bytes.
    const std::string text = convertFixture("harbour-abiword.rtf");
    EXPECT_NE(text.find("caf\xe9"), std::string::npos);
    EXPECT_NE(text.find("o\x92"
                        "clock"),
              std::string::npos);
    EXPECT_NE(text.find("\x93"
                        "corrections\x94"),
              std::string::npos);
}

// The fast scanner gives what the state tables read byte by byte give.
TEST(RtfDocuments, AgreeWithTheStateTables) {
    for (const char* name : {"harbour-abiword.rtf", "harbour-pandoc.rtf"}) {
        EXPECT_EQ(convertFixture(name), lexivo::rtf::referenceText(fixture(name))) << name;
    }
}

}  // namespace
