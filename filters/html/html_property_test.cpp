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
#include "filters/kit/memory_host.h"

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

}  // namespace
}  // namespace lexivo::html
