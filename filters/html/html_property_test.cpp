// Properties of the HTML filter on generated pages: the text is the same
// whatever the output room per call and the sizes of the input blocks, and
// the block-wise scanner agrees with a plain byte-at-a-time reading of the
// state tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filters/html/html_memory_host.h"
#include "filters/html/html_stream.h"
#include "filters/html/html_tables.h"

namespace lexivo::html {
namespace {

std::string generatePage(std::mt19937& rng, std::size_t pieces) {
    static const char* const vocabulary[] = {
        "word", "Text", "x", " ", "  ", "\r\n", "\n", "\t", "\x01", "\xE9", "<P>", "</P>", "<b>", "</B>",
        "<BR>", "<br/>", "<TABLE BORDER=1>", "<td>", "<h1 class=t>", "<HEAD>", "</HEAD>", "<head x>",
        "<TITLE>", "</TITLE>", "<BODY>", "<body bgcolor=white>", "<SCRIPT>", "<script src=a>",
        "</SCRIPT>", "</SCRIPT >", "<", ">", "<!--", "-->", "-", "--", "!", "<!", "<!-", "<>",
        "<!DOCTYPE html>", "&", "&amp;", "&lt", "&nbsp;", "&eacute;", "&EACUTE;", "&#65;", "&#321;",
        "&#$41;", "&#x41;", "&#-$4", "#", "$", ";", "&T ", "a<b", "if (a<b && c>d)",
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

// The state tables read one byte at a time, with no runs or searches; only
// the tag and entity endings are shared with the filter.
std::string referenceText(std::string_view html) {
    auto state = std::make_unique<HtmlStreamState>();
    initStreamState(*state);
    HtmlStreamState& s = *state;
    std::vector<std::uint8_t> area(html.size() + 1);
    OutputArea out{area.data(), static_cast<std::uint32_t>(area.size()), 0};
    auto append = [](std::uint8_t* text, std::uint8_t c) {
        if (text[0] < 255) text[++text[0]] = c;
    };
    for (unsigned char c : html) {
        switch (s.scanState) {
            case InText:
                if (c == '&') { s.entityName[0] = 0; s.scanState = InEntity; }
                else if (c == '<') s.scanState = AfterLess;
                else if (s.visible && s.outsideScript && (c > 32 || s.lastEmitted > 32)) {
                    area[out.produced++] = c;
                    s.lastEmitted = c;
                }
                break;
            case AfterLess:
                if (c == '!') s.scanState = AfterBang;
                else if (c == '>') s.scanState = InText;
                else { s.tagText[0] = 0; append(s.tagText, upperCaseMap[c]); s.scanState = InTag; }
                break;
            case AfterBang:
                if (c == '-') s.scanState = AfterBangDash;
                else if (c == '>') s.scanState = InText;
                else { s.tagText[0] = 0; append(s.tagText, '!'); append(s.tagText, upperCaseMap[c]); s.scanState = InTag; }
                break;
            case AfterBangDash:
                if (c == '-') s.scanState = InComment;
                else if (c == '>') s.scanState = InText;
                else {
                    s.tagText[0] = 0;
                    append(s.tagText, '!'); append(s.tagText, '-'); append(s.tagText, upperCaseMap[c]);
                    s.scanState = InTag;
                }
                break;
            case InComment:
                if (c == '-') s.scanState = CommentDash;
                break;
            case CommentDash:
                s.scanState = c == '-' ? CommentDashDash : InComment;
                break;
            case CommentDashDash:
                if (c == '>') s.scanState = InText;
                else if (c != '-') s.scanState = InComment;
                break;
            case InTag:
                if (c == '>') { s.scanState = InText; finishTag(s, out); }
                else if (c == '<' && !s.outsideScript) s.tagText[0] = 0;
                else append(s.tagText, upperCaseMap[c]);
                break;
            case InEntity:
                if (c <= 32 || c == ';' || c == '>') { s.scanState = InText; finishEntity(s, out); }
                else if (c == '<') { s.scanState = AfterLess; finishEntity(s, out); }
                else if (c == '&') { s.entityName[0] = 0; finishEntity(s, out); }
                else append(s.entityName, c);
                break;
        }
    }
    return std::string(reinterpret_cast<const char*>(area.data()), out.produced);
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
        const testing::Conversion whole = testing::convertHtml(page);
        ASSERT_EQ(whole.result, 0u);
        for (std::uint32_t room : {1u, 2u, 3u, 7u, 64u, 1000u}) {
            const testing::Conversion split = testing::convertHtml(page, room, randomBlocks(rng));
            ASSERT_EQ(split.result, 0u);
            ASSERT_FALSE(split.overran);
            ASSERT_EQ(split.text, whole.text) << "round " << round << " room " << room;
        }
    }
}

TEST(HtmlProperty, AgreesWithByteAtATimeReading) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::string page = generatePage(rng, 20 + rng() % 600);
        ASSERT_EQ(testing::convertHtml(page).text, referenceText(page)) << "round " << round;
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
        EXPECT_EQ(testing::convertHtml(page).text, expected);
        EXPECT_EQ(testing::convertHtml(page, 4096, {65535, 1, 40000}).text, expected);
    }
}

}  // namespace
}  // namespace lexivo::html
