/*
 * Picks one sans-serif family from those installed and builds every requested QFont from it.
 */
#include "app/WindowFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace norvane {

namespace {

QString WindowFontFamily()
{
    // Tahoma first; then faces of similar width and height, widest-known last.
    static const QStringList preferred = {"Tahoma", "Verdana", "DejaVu Sans", "Liberation Sans",
                                          "Noto Sans", "Arial"};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : preferred) {
        // Case is ignored in the match, and the list's own spelling is returned.
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

QFont WindowFont(int pixelSize, bool bold)
{
    // The search runs on the first call only; fonts installed later go unnoticed until a restart.
    static const QString family = WindowFontFamily();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace norvane
