/*
 * Collects the installed ones of four CJK families in order of preference and sets them, at 9
 * points, as the application's font.
 */
#include "record/Font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace record {

void applyProgramFont(QApplication& application) {
    static const char* const preferred[] = {"Noto Serif CJK SC", "Noto Sans CJK SC",
                                            "Noto Serif CJK TC", "Noto Sans CJK TC"};
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    for (const char* name : preferred) {
        const QString family = QString::fromLatin1(name);
        if (installed.contains(family))
            families << family;
    }
    // Starting from the present font keeps its family when none of the four is installed.
    QFont font = application.font();
    if (!families.isEmpty())
        font.setFamilies(families);
    font.setPointSize(9);
    application.setFont(font);
}

}  // namespace record
