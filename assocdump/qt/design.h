// Looks shared by the Qt windows: the design font and the button glyphs.
#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

namespace assocdump::qt {

// "MS Sans Serif" at the given size where the system has it, else the
// nearest sans-serif face.
QFont DesignFont(int points);

// A glyph of two images side by side (normal and disabled), light gray as
// the see-through colour, as an icon with a normal and a disabled mode.
QIcon GlyphIcon(const QString& resource);

inline const QString OkGlyph = QStringLiteral(":/assocdump/ok_glyph.bmp");
inline const QString CancelGlyph = QStringLiteral(":/assocdump/cancel_glyph.bmp");
inline const QString AppIcon = QStringLiteral(":/assocdump/assocdump.ico");

}  // namespace assocdump::qt
