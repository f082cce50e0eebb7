// Properties of the HTML filter on generated pages: the text is the same
// whatever the output room per call and the sizes of the input blocks, and
// the block-wise scanner agrees with a plain byte-at-a-time reading of the
// state tables.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filters/html/html_parser.h"
#include "filters/html/html_reference.h"
#include "filters/html/html_tables.h"
#include "filters/testkit/memory_host.h"

namespace lexivo::html {
namespace {

std::string generatePage(std::mt19937& rng, std::size_t pieces) {
    static const char* const vocabulary[] = {
        "word",
        "Text",
        "x",
        " ",
        "  ",
        "\r\n",
        "\n",
        "\t",
        "\x01",
        "\xE9",
        "<P>",
        "</P>",
        "<b>",
        "</B>",
        "<BR>",
        "<br/>",
        "<TABLE BORDER=1>",
        "<td>",
        "<h1 class=t>",
        "<HEAD>",
        "</HEAD>",
        "<head x>",
        "<TITLE>",
        "</TITLE>",
        "<BODY>",
        "<body bgcolor=white>",
        "<SCRIPT>",
        "<script src=a>",
        "</SCRIPT>",
        "</SCRIPT >",
        "<",
        ">",
        "<!--",
        "-->",
        "-",
        "--",
        "!",
        "<!",
        "<!-",
        "<>",
        "<!DOCTYPE html>",
        "&",
        "&amp;",
        "&lt",
        "&nbsp;",
        "&eacute;",
        "&EACUTE;",
        "&#65;",
        "&#321;",
        "&#$41;",
        "&#x41;",
        "&#-$4",
        "#",
        "$",
        ";",
        "&T ",
        "a<b",
        "if (a<b && c>d)",
    };
    std::string page;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(vocabulary) + 1);
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t k = pick(rng);
        if (k < std::size(vocabulary)) {
            page += vocabulary[k];
        } else if (k == std::size(vocabulary)) {
            page += static_cast<char>(rng() & 0xFF);  // any byte at all
        } else {
            // A long run: an over-long tag text, entity name or word.
            static const char* const starts[] = {"<", "&", "", "<!--"};
            page += starts[rng() % 4];
            page.append(200 + rng() % 200, "aZ -"[rng() % 4]);
        }
    }
    return page;
}

std::vector<std::uint32_t> randomBlocks(std::mt19937& rng) {
    std::vector<std::uint32_t> blocks(1 + rng() % 5);
    for (auto& b : blocks) b = 1 + rng() % (rng() % 2 ? 7 : 3000);
    return blocks;
}

TEST(HtmlProperty, SameTextWhateverRoomAndBlockSizes) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 150; ++round) {
        const std::string page = generatePage(rng, 20 + rng() % 400);
        const testkit::Conversion whole = testkit::convertBytes(page);
        ASSERT_EQ(whole.createResult, 0u);
        ASSERT_EQ(whole.readResult, 0u);
        for (std::uint32_t room : {1u, 2u, 3u, 7u, 64u, 1000u}) {
            const testkit::Conversion split = testkit::convertBytes(page, room, randomBlocks(rng));
            ASSERT_EQ(split.createResult, 0u);
            ASSERT_EQ(split.readResult, 0u);
            ASSERT_FALSE(split.contractBroken);
            ASSERT_EQ(split.text, whole.text) << "round " << round << " room " << room;
        }
    }
}

TEST(HtmlProperty, AgreesWithByteAtATimeReading) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::string page = generatePage(rng, 20 + rng() % 600);
        ASSERT_EQ(testkit::convertBytes(page).text, referenceText(page)) << "round " << round;
    }
}

// Pages made mostly of tags between short runs of text, as real pages are:
// every block tag in both cases, names of every length up to past the
// longest block tag, attributes, white space of every kind around them, and
// the head, title, body and script tags that change what is shown.
std::string generateTagDensePage(std::mt19937& rng, std::size_t pieces) {
    static const char* const names[] = {
        "P",       "/P",        "BR",         "CENTER",    "/CENTER",    "HR",    "LI",
        "TABLE",   "/TABLE",    "DIR",        "/DIR",      "DIV",        "/DIV",  "FORM",
        "/FORM",   "FRAME",     "FRAMESET",   "/FRAMESET", "H1",         "H7",    "/H1",
        "/H7",     "OL",        "/OL",        "TR",        "UL",         "/UL",   "span",
        "/span",   "a",         "/a",         "code",      "/code",      "TD",    "PRE",
        "BR/",     "FRAMESETS", "/FRAMESETX", "CENTERX",   "BLOCKQUOTE", "H",     "/",
        "HEAD",    "/HEAD",     "TITLE",      "/TITLE",    "BODY",       "BODYX", "SCRIPT",
        "/SCRIPT", "script",    "HEAD>",      "!DOCTYPE",  "!--",        "",      "<",
    };
    static const char* const gaps[] = {"", " ", "\n", "\r\n", "\t", "  ", "\n  ", " \n\t "};
    static const char* const texts[] = {
        "x",        "word", "Two words", "a longer run of visible text", "&amp;", "&#60;", "&x;",
        "if (a<b)", ">",    "-->"};
    std::string page;
    for (std::size_t i = 0; i < pieces; ++i) {
        switch (rng() % 4) {
        case 0:
        case 1: {
            page += '<';
            page += names[rng() % std::size(names)];
            if (rng() % 3 == 0) {
                page += " \t\n"[rng() % 3];
                page.append(rng() % 40, "k=\"v\" "[rng() % 6]);
            }
            page += '>';
            break;
        }
        case 2:
            page += gaps[rng() % std::size(gaps)];
            break;
        default:
            page += texts[rng() % std::size(texts)];
            break;
        }
    }
    return page;
}

TEST(HtmlProperty, TagDensePagesAgreeWithByteAtATimeReading) {
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        const std::string page = generateTagDensePage(rng, 50 + rng() % 500);
        const std::string expected = referenceText(page);
        ASSERT_EQ(testkit::convertBytes(page).text, expected) << "round " << round;
        ASSERT_EQ(testkit::convertBytes(page, 1 + rng() % 50, randomBlocks(rng)).text, expected)
            << "round " << round;
    }
}

TEST(HtmlProperty, LargePagesAcrossBlockBoundaries) {
    // Pages larger than one input block, so that tags, entities and comments
    // straddle the host's 65,536-byte reads.
    std::mt19937 rng(99);
    for (int round = 0; round < 4; ++round) {
        const std::string page = generatePage(rng, 60000);
        ASSERT_GT(page.size(), 2 * StreamBlockSize);
        const std::string expected = referenceText(page);
        EXPECT_EQ(testkit::convertBytes(page).text, expected);
        EXPECT_EQ(testkit::convertBytes(page, 4096, {65535, 1, 40000}).text, expected);
    }
}

// Pages for the wide scan's windows of 64 or 32 bytes: tags longer than a
// window or two, tags and names that run across a window's end, block tags
// with long names or attributes, entities and white space at every place
// of a window.
std::string generateWindowPage(std::mt19937& rng, std::size_t pieces) {
    static const char* const names[] = {
        "P",         "/P",         "BR",    "TABLE",    "/FRAMESET", "FRAMESET",   "CENTER",
        "/CENTER",   "H1",         "a",     "span",     "/span",     "BLOCKQUOTE", "/summary",
        "FRAMESETS", "/FRAMESETX", "!--",   "!DOCTYPE", "SCRIPT",    "/SCRIPT",    "",
        " P",        "HEAD",       "/HEAD", "TITLE",    "/TITLE",    "BODY",
    };
    static const char* const texts[] = {"x",     "word", " ",        "  ", "\n", "\r\n \t",
                                        "&amp;", "&lt",  "&#65;",    "&",  ">",  "-->",
                                        "a<b",   "\xE9", "\x01\x02", "<",  "<>", "<!>"};
    std::string page;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (rng() % 2 == 0) {
            page += texts[rng() % std::size(texts)];
            continue;
        }
        page += '<';
        page += names[rng() % std::size(names)];
        switch (rng() % 4) {
        case 0:
            break;
        case 1:
            page += " \t\n"[rng() % 3];
            page.append(rng() % 70, "h=\"v\" <"[rng() % 7]);
            break;
        case 2:
            page += " href=\"";
            page.append(50 + rng() % 150, "xyz/#_"[rng() % 6]);
            page += '"';
            break;
        default:
            page.append(rng() % 12, "QRS"[rng() % 3]);
            break;
        }
        page += '>';
    }
    return page;
}

TEST(HtmlProperty, WideAndNarrowScansAgreeWithByteAtATimeReading) {
    std::mt19937 rng(64);
    const bool wasWide = setWideScan(true);
    for (int round = 0; round < 120; ++round) {
        // A lead of 0 to 63 bytes puts the same markup at every place of the
        // windows; the body ends the head so that its tags take the fast way.
        std::string page(round % 64, round % 3 == 0 ? ' ' : 'v');
        page += round % 2 ? "<BODY>" : "";
        page += generateWindowPage(rng, 20 + rng() % 300);
        const std::string expected = referenceText(page);
        for (bool wide : {true, false}) {
            setWideScan(wide);
            for (std::uint32_t room : {64u, 65u, 127u, 200u, 4096u, StreamBlockSize}) {
                const testkit::Conversion c =
                    room == StreamBlockSize && round % 2
                        ? testkit::convertBytes(page, room)
                        : testkit::convertBytes(page, room, randomBlocks(rng));
                ASSERT_FALSE(c.contractBroken);
                ASSERT_EQ(c.text, expected)
                    << "round " << round << " room " << room << (wide ? " wide" : " narrow");
            }
        }
    }
    setWideScan(wasWide);
}

TEST(HtmlProperty, WideScanIsOnWherePossible) {
    // On a processor with the instructions the wide scan is the one taken;
    // elsewhere it cannot be switched on.
    const bool wasWide = setWideScan(true);
    EXPECT_EQ(setWideScan(wasWide), wideScanSupported());
}

}  // namespace
}  // namespace lexivo::html
