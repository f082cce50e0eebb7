// The HTML scanner's state tables read one byte at a time, with no runs,
// words or searches: what the fast scanner must agree with. Only the tag and
// entity endings are shared with the filter. For the tests and the fuzzer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/html/html_parser.h"
#include "filters/html/html_tables.h"

namespace lexivo::html {

// Works out the text of a page by stepping the scanner's state table one byte at a time, so that
// tests can hold the block-wise scanner against it. A byte in InText is copied or dropped, while
// markup moves through the other states and collects an upper-case tag text or a case-preserving
// entity name in the shared HtmlStreamState. When a tag or entity ends, finishTag or finishEntity
// gets that state and the output area. A construct still open at the end of the page is not
// finished, so "a&amp" gives just "a".
inline std::string referenceText(std::string_view html) {
    auto state = std::make_unique<HtmlStreamState>();
    initStreamState(*state);
    HtmlStreamState& s = *state;
    // The extra byte keeps the area from being empty for an empty page.
    std::vector<std::uint8_t> area(html.size() + 1);
    OutputArea out{area.data(), static_cast<std::uint32_t>(area.size()), 0};
    auto append = [](std::uint8_t* text, std::uint8_t c) {
        // Byte 0 is the length and stops at 255, so a tag of 300 letters keeps its first 255 and
        // the rest are dropped.
        if (text[0] < 255) text[++text[0]] = c;
    };
    for (unsigned char c : html) {
        switch (s.scanState) {
        case InText:
            if (c == '&') {
                s.entityName[0] = 0;
                s.scanState = InEntity;
            } else if (c == '<')
                s.scanState = AfterLess;
            else if (s.visible && s.outsideScript && (c > 32 || s.lastEmitted > 32)) {
                area[out.produced++] = c;
                s.lastEmitted = c;
            }
            break;
        case AfterLess:
            if (c == '!')
                s.scanState = AfterBang;
            else if (c == '>')
                s.scanState = InText;
            else {
                s.tagText[0] = 0;
                append(s.tagText, upperCaseMap[c]);
                s.scanState = InTag;
            }
            break;
        case AfterBang:
            if (c == '-')
                s.scanState = AfterBangDash;
            else if (c == '>')
                s.scanState = InText;
            else {
                s.tagText[0] = 0;
                append(s.tagText, '!');
                append(s.tagText, upperCaseMap[c]);
                s.scanState = InTag;
            }
            break;
        case AfterBangDash:
            // The two opening dashes do not count towards the end: "<!-->x-->y" stays a comment
            // until the second "-->" and gives "y".
            if (c == '-')
                s.scanState = InComment;
            else if (c == '>')
                s.scanState = InText;
            else {
                s.tagText[0] = 0;
                append(s.tagText, '!');
                append(s.tagText, '-');
                append(s.tagText, upperCaseMap[c]);
                s.scanState = InTag;
            }
            break;
        case InComment:
            if (c == '-') s.scanState = CommentDash;
            break;
        case CommentDash:
            // A lone dash falls back into the comment; after two, further dashes keep waiting for
            // ">", so "--->" closes too.
            s.scanState = c == '-' ? CommentDashDash : InComment;
            break;
        case CommentDashDash:
            if (c == '>')
                s.scanState = InText;
            else if (c != '-')
                s.scanState = InComment;
            break;
        case InTag:
            if (c == '>') {
                s.scanState = InText;
                finishTag(s, out);
            } else if (c == '<' && !s.outsideScript)
                s.tagText[0] = 0;
            else
                append(s.tagText, upperCaseMap[c]);
            break;
        case InEntity:
            if (c <= 32 || c == ';' || c == '>') {
                s.scanState = InText;
                finishEntity(s, out);
            } else if (c == '<') {
                s.scanState = AfterLess;
                finishEntity(s, out);
            } else if (c == '&') {
                // The name is emptied before finishEntity sees it: "&amp&lt;" loses "amp" and
                // gives " <".
                s.entityName[0] = 0;
                finishEntity(s, out);
            } else
                append(s.entityName, c);
            break;
        }
    }
    return std::string(reinterpret_cast<const char*>(area.data()), out.produced);
}

}  // namespace lexivo::html
