/*
 * Supplies the shared font and cuts button icons out of two-image strips; a strip that cannot be
 * loaded gives an empty icon.
 */
#include "assocdump/qt/design.h"

#include <QBitmap>
#include <QImage>
#include <QPixmap>

namespace assocdump::qt {

QFont DesignFont(int points) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    return font;
}

QIcon GlyphIcon(const QString& resource) {
    QImage strip(resource);
    QIcon icon;
    if (strip.isNull()) return icon;
    // A strip 36 wide gives half = 18, so image 1 is copied from x = 18.
    const int half = strip.width() / 2;
    const auto image = [&](int index) {
        QPixmap pixmap = QPixmap::fromImage(strip.copy(index * half, 0, half, strip.height()));
        pixmap.setMask(pixmap.createMaskFromColor(QColor(192, 192, 192)));
        return pixmap;
    };
    icon.addPixmap(image(0), QIcon::Normal);
    icon.addPixmap(image(1), QIcon::Disabled);
    return icon;
}

}  // namespace assocdump::qt
