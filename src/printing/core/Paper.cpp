/*
 * Gives the page size for a stored paper choice and checks whether recorded writes fit the
 * printable area. writesOutside measures each write and returns the overflows, which fitQuestion
 * turns into the question for the user. Writes, text sizes and the printable area are in 0.1 mm,
 * while page sizes and overflows are in millimetres.
 */
#include "printing/core/Paper.h"

#include "printing/core/RecordingSink.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace printing {
namespace {

struct Named {
    const char* name;
    double shortSide, longSide;  // mm
};

constexpr Named kPapers[] = {{"A4", 210, 297}, {"B4", 250, 353}, {"A3", 297, 420}};

QString mm(double value) {
    // One decimal, without a trailing ".0".
    return QLocale::c().toString(std::round(value * 10) / 10, 'g', 6);
}

}  // namespace

QStringList paperNames() {
    QStringList names;
    for (const Named& p : kPapers)
        names << QString::fromLatin1(p.name);
    names << kCustomPaper;
    return names;
}

QSizeF pageSizeMm(const QString& paper, double customWidth, double customHeight, int orientation) {
    QSizeF landscape(297, 210);
    // A custom paper without two positive sides falls to the name search, matches nothing there
    // and keeps the A4 size.
    if (paper == kCustomPaper && customWidth > 0 && customHeight > 0) {
        // Sorting the sides makes the entry order irrelevant: 200 × 300 and 300 × 200 both give
        // 300 across in landscape.
        landscape =
            QSizeF(std::max(customWidth, customHeight), std::min(customWidth, customHeight));
    } else {
        for (const Named& p : kPapers) {
            if (paper == QLatin1String(p.name))
                landscape = QSizeF(p.longSide, p.shortSide);
        }
    }
    // Only 1 is landscape; a stored 0 gives portrait.
    return orientation == 1 ? landscape : landscape.transposed();
}

QString paperCaption(const QString& paper, const QSizeF& pageMm, int orientation) {
    return QStringLiteral("%1 %2（%3×%4毫米）")
        .arg(paper, orientation == 1 ? QStringLiteral("横向") : QStringLiteral("纵向"),
             mm(pageMm.width()), mm(pageMm.height()));
}

double Overflow::worst() const {
    return std::max({left, top, right, bottom});
}

QList<Overflow> writesOutside(const QList<RecordedWrite>& writes, const MeasureText& measure,
                              const QRectF& printable) {
    QList<Overflow> out;
    for (const RecordedWrite& w : writes) {
        // The values print one after another, so they are measured as one text.
        const QString text = w.values.join(QString());
        if (text.isEmpty())
            continue;
        const QSizeF size = measure(text, w.size);
        const QRectF box(w.x, w.y, size.width(), size.height());
        Overflow o{w.part, w.field};
        // Dividing by 10 turns print units into millimetres, and an edge that is not crossed stays
        // 0. A text at x 2900, 50 wide, against a right edge of 2920 is 3 mm over.
        o.left = std::max(0.0, printable.left() - box.left()) / 10;
        o.top = std::max(0.0, printable.top() - box.top()) / 10;
        o.right = std::max(0.0, box.right() - printable.right()) / 10;
        o.bottom = std::max(0.0, box.bottom() - printable.bottom()) / 10;
        // Less than a hundredth of a millimetre is rounding, not a lost character.
        if (o.worst() >= 0.01)
            out << o;
    }
    return out;
}

QString fitQuestion(const QList<Overflow>& outside, const QString& paperCaption) {
    // A sheet far off the paper would list every digit; the first lines say enough.
    constexpr int kShown = 12;
    QStringList lines;
    for (const Overflow& o : outside.mid(0, kShown)) {
        QStringList edges;
        if (o.left > 0)
            edges << QStringLiteral("左边%1毫米").arg(mm(o.left));
        if (o.top > 0)
            edges << QStringLiteral("上边%1毫米").arg(mm(o.top));
        if (o.right > 0)
            edges << QStringLiteral("右边%1毫米").arg(mm(o.right));
        if (o.bottom > 0)
            edges << QStringLiteral("下边%1毫米").arg(mm(o.bottom));
        lines << QStringLiteral("%1 %2：超出%3")
                     .arg(o.part, o.field, edges.join(QStringLiteral("、")));
    }
    // With 15 overflows the first 12 are listed and this line gives the total of 15, not the
    // remaining 3.
    if (outside.size() > kShown)
        lines << QStringLiteral("……共%1项").arg(outside.size());
    return QStringLiteral("按现在的打印位置，以下内容超出%1的可打印范围，打印不出来：\r\n")
               .arg(paperCaption) +
           lines.join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\n请在定位设置里换用更大的纸张或调整打印位置。仍要打印吗？");
}

}  // namespace printing
