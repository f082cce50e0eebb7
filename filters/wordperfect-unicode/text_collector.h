// The document's text as libwpd reports it, gathered as UTF-8: paragraphs
// and line breaks end with a lone carriage return, tabs stay tabs, and the
// footnotes and endnotes follow the body, each after its number as "[n] ",
// with the same "[n]" left in the body where the note was anchored.
// Headers, footers, comments and what is drawn rather than written (shapes,
// pictures, equations) are left out.
#pragma once

#include <cstdint>
#include <string>

#include <librevenge/librevenge.h>

namespace lexivo::wordperfect_unicode {

class TextCollector final : public librevenge::RVNGTextInterface {
  public:
    // Body and notes, in that order; the notes after one empty line.
    std::string TakeText();
    bool Empty() const { return body_.empty() && notes_.empty(); }

    void setDocumentMetaData(const librevenge::RVNGPropertyList&) override {}
    void startDocument(const librevenge::RVNGPropertyList&) override {}
    void endDocument() override {}
    void definePageStyle(const librevenge::RVNGPropertyList&) override {}
    void defineEmbeddedFont(const librevenge::RVNGPropertyList&) override {}
    void openPageSpan(const librevenge::RVNGPropertyList&) override {}
    void closePageSpan() override {}
    void openHeader(const librevenge::RVNGPropertyList&) override { ++hidden_; }
    void closeHeader() override { Unhide(); }
    void openFooter(const librevenge::RVNGPropertyList&) override { ++hidden_; }
    void closeFooter() override { Unhide(); }
    void defineParagraphStyle(const librevenge::RVNGPropertyList&) override {}
    void openParagraph(const librevenge::RVNGPropertyList&) override {}
    void closeParagraph() override { Append("\r"); }
    void defineCharacterStyle(const librevenge::RVNGPropertyList&) override {}
    void openSpan(const librevenge::RVNGPropertyList&) override {}
    void closeSpan() override {}
    void openLink(const librevenge::RVNGPropertyList&) override {}
    void closeLink() override {}
    void defineSectionStyle(const librevenge::RVNGPropertyList&) override {}
    void openSection(const librevenge::RVNGPropertyList&) override {}
    void closeSection() override {}
    void insertTab() override { Append("\t"); }
    void insertSpace() override { Append(" "); }
    void insertText(const librevenge::RVNGString& text) override { Append(text.cstr()); }
    void insertLineBreak() override { Append("\r"); }
    void insertField(const librevenge::RVNGPropertyList&) override {}
    void openOrderedListLevel(const librevenge::RVNGPropertyList&) override {}
    void openUnorderedListLevel(const librevenge::RVNGPropertyList&) override {}
    void closeOrderedListLevel() override {}
    void closeUnorderedListLevel() override {}
    void openListElement(const librevenge::RVNGPropertyList&) override {}
    void closeListElement() override { Append("\r"); }
    void openFootnote(const librevenge::RVNGPropertyList& propList) override { OpenNote(propList); }
    void closeFootnote() override { CloseNote(); }
    void openEndnote(const librevenge::RVNGPropertyList& propList) override { OpenNote(propList); }
    void closeEndnote() override { CloseNote(); }
    void openComment(const librevenge::RVNGPropertyList&) override { ++hidden_; }
    void closeComment() override { Unhide(); }
    void openTextBox(const librevenge::RVNGPropertyList&) override {}
    void closeTextBox() override {}
    void openTable(const librevenge::RVNGPropertyList&) override {}
    void openTableRow(const librevenge::RVNGPropertyList&) override {}
    void closeTableRow() override {}
    void openTableCell(const librevenge::RVNGPropertyList&) override {}
    void closeTableCell() override {}
    void insertCoveredTableCell(const librevenge::RVNGPropertyList&) override {}
    void closeTable() override {}
    void openFrame(const librevenge::RVNGPropertyList&) override {}
    void closeFrame() override {}
    void insertBinaryObject(const librevenge::RVNGPropertyList&) override {}
    void insertEquation(const librevenge::RVNGPropertyList&) override {}
    void openGroup(const librevenge::RVNGPropertyList&) override {}
    void closeGroup() override {}
    void defineGraphicStyle(const librevenge::RVNGPropertyList&) override {}
    void drawRectangle(const librevenge::RVNGPropertyList&) override {}
    void drawEllipse(const librevenge::RVNGPropertyList&) override {}
    void drawPolygon(const librevenge::RVNGPropertyList&) override {}
    void drawPolyline(const librevenge::RVNGPropertyList&) override {}
    void drawPath(const librevenge::RVNGPropertyList&) override {}
    void drawConnector(const librevenge::RVNGPropertyList&) override {}

  private:
    void Append(const char* text);
    void Unhide() {
        if (hidden_ > 0) --hidden_;
    }
    void OpenNote(const librevenge::RVNGPropertyList& propList);
    void CloseNote();

    std::string body_;
    std::string notes_;
    unsigned hidden_ = 0;     // inside a header, footer or comment
    unsigned noteDepth_ = 0;  // inside a note (a note within a note joins it)
    unsigned noteCount_ = 0;
};

}  // namespace lexivo::wordperfect_unicode
