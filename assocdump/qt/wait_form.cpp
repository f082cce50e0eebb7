/*
 * Draws the wait message on a small frameless gray window that takes no focus. The constructor
 * fixes look, place and size; ShowAndDraw then gets the text painted before the caller blocks the
 * thread.
 */
#include "assocdump/qt/wait_form.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>

#include "assocdump/main_behaviour.h"
#include "assocdump/qt/design.h"

namespace assocdump::qt {

TWaitForm::TWaitForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("WaitForm"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont font = DesignFont(10);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    move(229, 168);
    setFixedSize(207, 31);
}

void TWaitForm::ShowAndDraw() {
    show();
    // Let the window appear and paint once; user input waits until the scan
    // is over, as the scan itself processes no messages.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Unlike update(), repaint() runs paintEvent before it returns, so the text does not depend on
    // a later event loop.
    repaint();
}

void TWaitForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(128, 128, 128));
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font());
    // drawText takes the baseline, so the ascent is added to put the top of the text at y = 2.
    painter.drawText(2, 2 + metrics.ascent(), QString::fromLatin1(WaitText));
}

}  // namespace assocdump::qt
