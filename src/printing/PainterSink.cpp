#include "printing/PainterSink.h"

#include "printing/CertificateFace.h"

#include <QFontMetricsF>
#include <QPainter>

namespace printing {
namespace {

// Painter units per inch: a hundredth of a point, so every text size is a whole pixel size.
constexpr double kPerInch = 7200;
constexpr double kUnitsPerInch = 254;  // print units of 0.1 mm

}  // namespace

QFont certificateFont(int points) {
    const QString family = certificateFamily();
    QFont font(family.isEmpty() ? QStringLiteral("Noto Sans CJK SC") : family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(points * 100);
    return font;
}

QSizeF measureText(const QString& text, int points) {
    const QFontMetricsF metrics(certificateFont(points));
    const double scale = kUnitsPerInch / kPerInch;
    return {metrics.horizontalAdvance(text) * scale, metrics.height() * scale};
}

double PainterSink::toPainter(double units) {
    return units * kPerInch / kUnitsPerInch;
}

PainterSink::PainterSink(QPainter& painter, double dotsPerInch) : m_painter(painter) {
    m_painter.scale(dotsPerInch / kPerInch, dotsPerInch / kPerInch);
    setTextSize(10);
}

void PainterSink::setTextSize(int points) {
    m_painter.setFont(certificateFont(points));
}

void PainterSink::write(int x, int y, const QStringList& values) {
    const QString text = values.join(QString());
    if (text.isEmpty())
        return;
    // The position is the top-left of the text, as on the pre-printed stock's grid.
    const QFontMetricsF metrics(m_painter.font());
    m_painter.drawText(QPointF(toPainter(x), toPainter(y) + metrics.ascent()), text);
}

}  // namespace printing
