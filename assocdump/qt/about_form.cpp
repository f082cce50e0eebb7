/*
 * Lays out the modal About box at fixed pixel positions and ends its modal run when OK is clicked.
 * The constructor builds the controls, and showEvent corrects the size later, when the window
 * frame can be measured.
 */
#include "assocdump/qt/about_form.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "assocdump/about_texts.h"
#include "assocdump/qt/design.h"

namespace assocdump::qt {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setFont(DesignFont(8));
    setModal(true);
    move(200, 108);
    resize(308, 125);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setLineWidth(1);
    Bevel1->setGeometry(8, 8, 201, 89);

    // Each label is a child of the dialog, which deletes it. Only the position is fixed;
    // adjustSize fits the label to its text.
    const auto label = [this](const char* name, const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    Label1 = label("Label1", AboutYearAndAuthor, 24, 16);
    Label3 = label("Label3", AboutWebAddress, 24, 56);
    Label2 = label("Label2", AboutEmail, 24, 72);

    BitBtn1 = new QPushButton(GlyphIcon(OkGlyph), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIconSize(QSize(18, 18));
    BitBtn1->setGeometry(216, 64, 75, 25);
    // As the default button, OK also answers the Enter key.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutForm::BitBtn1Click);
}

void TAboutForm::BitBtn1Click() { accept(); }

void TAboutForm::showEvent(QShowEvent* event) {
    // The designed size is the outside size: take the frame off it once the
    // window system has told its width.
    const QSize frame = frameGeometry().size() - geometry().size();
    // With a frame of 6 by 25 the inside becomes 302 by 100. If either frame measure is zero, the
    // size stays 308 by 125.
    if (!frame.isEmpty()) resize(QSize(308, 125) - frame);
    QDialog::showEvent(event);
}

}  // namespace assocdump::qt
