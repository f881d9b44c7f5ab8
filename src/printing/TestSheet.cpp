#include "printing/TestSheet.h"

#include "printing/PainterSink.h"
#include "printing/PrinterSink.h"
#include "printing/core/RecordingSink.h"

#include <QPainter>
#include <QRegularExpression>

namespace printing {
namespace {

double u(double units) {
    return PainterSink::toPainter(units);
}

}  // namespace

QString testSheetLabel(const RecordedWrite& place) {
    // Places 3.5 to 5 mm apart get short labels, so neighbours stay apart.
    static const QRegularExpression shortForm(
        QStringLiteral("身份证号第(\\d+)位$|（([年月日时分])）$"));
    const auto m = shortForm.match(place.field);
    if (!m.hasMatch())
        return place.field;
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

void paintTestSheet(QPainter& painter, const PrintSettings& settings) {
    JobStart start;
    start.orientation = settings.orientation;
    start.paperMm = settings.paperMm;
    const QSizeF page = start.pageMm();
    painter.save();
    // The grid: every millimetre faint, every centimetre stronger and numbered.
    const QColor faint(200, 200, 200), strong(120, 120, 120);
    for (int mm = 0; mm <= page.width(); ++mm) {
        painter.setPen(QPen(mm % 10 ? faint : strong, u(mm % 10 ? 1 : 2)));
        painter.drawLine(QPointF(u(mm * 10), 0), QPointF(u(mm * 10), u(page.height() * 10)));
    }
    for (int mm = 0; mm <= page.height(); ++mm) {
        painter.setPen(QPen(mm % 10 ? faint : strong, u(mm % 10 ? 1 : 2)));
        painter.drawLine(QPointF(0, u(mm * 10)), QPointF(u(page.width() * 10), u(mm * 10)));
    }
    QFont numbers = certificateFont(5);
    painter.setFont(numbers);
    painter.setPen(strong);
    for (int cm = 1; cm * 10 < page.width(); ++cm)
        painter.drawText(QPointF(u(cm * 100 + 5), u(25)), QString::number(cm * 10));
    for (int cm = 1; cm * 10 < page.height(); ++cm)
        painter.drawText(QPointF(u(5), u(cm * 100 - 5)), QString::number(cm * 10));

    // The origin's cross, 10 mm each way, and where it is.
    painter.setPen(QPen(Qt::red, u(3)));
    const QPointF origin(u(settings.x), u(settings.y));
    painter.drawLine(origin - QPointF(u(100), 0), origin + QPointF(u(100), 0));
    painter.drawLine(origin - QPointF(0, u(100)), origin + QPointF(0, u(100)));
    painter.restore();

    // A box at every place, 3 mm wide and as high as the text written there. The painter is in
    // PainterSink units already, so this sink adds no scale of its own.
    PainterSink sink(painter, 7200);
    sink.setTextSize(kTestLabelSize);
    painter.setPen(QPen(Qt::blue, u(2)));
    for (const RecordedWrite& place : layoutPlaces(settings)) {
        const QSizeF text = measureText(QStringLiteral("国"), place.size);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(u(place.x), u(place.y), u(30), u(text.height())));
        sink.write(place.x, place.y, {testSheetLabel(place)});
    }
    sink.setTextSize(8);
    sink.write(settings.x + 20, settings.y - 60,
               {QStringLiteral("原点（横坐标%1，纵坐标%2）").arg(settings.x).arg(settings.y)});
}

bool printTestSheet(PrinterSink& sink, const PrintSettings& settings) {
    sink.setTitle(QStringLiteral("出生医学证明打印定位测试页"));
    JobStart start;
    start.kindCode = printerKindCode(settings.printerKind);
    start.orientation = settings.orientation;
    start.paper = settings.paper;
    start.paperMm = settings.paperMm;
    if (!sink.start(start) || !sink.painter())
        return false;
    paintTestSheet(*sink.painter(), settings);
    return sink.end();
}

}  // namespace printing
