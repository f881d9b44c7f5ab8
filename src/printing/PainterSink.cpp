#include "printing/PainterSink.h"

#include <QFontMetricsF>
#include <QPainter>

namespace printing {

QFont certificateFont(int points) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}

PainterSink::PainterSink(QPainter& painter, double dotsPerInch)
    : m_painter(painter), m_dotsPerUnit(dotsPerInch / 254.0) {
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
    const QFontMetricsF metrics(m_painter.font(), m_painter.device());
    m_painter.drawText(QPointF(toDevice(x), toDevice(y) + metrics.ascent()), text);
}

}  // namespace printing
