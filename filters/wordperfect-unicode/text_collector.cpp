/*
 * Routes the text of libwpd's callbacks into two buffers, body and notes, by the hidden and note
 * depths, and joins them in TakeText.
 */
#include "filters/wordperfect-unicode/text_collector.h"

namespace lexivo::wordperfect_unicode {

void TextCollector::Append(const char* text) {
    if (hidden_ > 0) return;
    (noteDepth_ > 0 ? notes_ : body_) += text;
}

void TextCollector::OpenNote(const librevenge::RVNGPropertyList& propList) {
    if (hidden_ > 0) {
        ++hidden_;  // a note of a header stays out with it
        return;
    }
    if (noteDepth_++ > 0) return;
    // Counts outermost notes, footnotes and endnotes together, even when the library supplies the
    // number.
    ++noteCount_;
    const librevenge::RVNGProperty* number = propList["librevenge:number"];
    const std::string mark = "[" + (number != nullptr ? std::string(number->getStr().cstr())
                                                      : std::to_string(noteCount_)) + "]";
    body_ += mark;
    notes_ += mark;
    notes_ += ' ';
}

void TextCollector::CloseNote() {
    if (hidden_ > 0) {
        --hidden_;
        return;
    }
    // A stray close would otherwise wrap the unsigned depth and send all later text to the notes.
    if (noteDepth_ == 0) return;
    if (--noteDepth_ == 0 && !notes_.empty() && notes_.back() != '\r') notes_ += '\r';
}

std::string TextCollector::TakeText() {
    std::string text = std::move(body_);
    if (!notes_.empty()) {
        // Body "a[1]" and notes "[1] b\r" give "a[1]\r\r[1] b\r".
        if (!text.empty() && text.back() != '\r') text += '\r';
        text += '\r';
        text += notes_;
    }
    // A moved-from string has unspecified contents, so it is cleared before reuse.
    body_.clear();
    notes_.clear();
    return text;
}

}  // namespace lexivo::wordperfect_unicode
