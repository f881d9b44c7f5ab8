#pragma once

#include "printing/core/PrintSink.h"

#include <QFont>
#include <QSizeF>

class QPainter;

namespace printing {

// The face certificates are written in: the CJK face of fonts-noto-cjk, sized in the painter
// units of PainterSink (1/7200 inch), so a point size is exact on every device.
QFont certificateFont(int points);
// Advance and line height of a text in print units (0.1 mm), as PainterSink writes it.
QSizeF measureText(const QString& text, int points);

// Writes onto an open painter whose device origin is the paper's top-left corner. Used by the
// printer sink and by anything that shows a certificate on another device (image, preview).
// One print unit is 0.1 mm on every device: the painter is scaled from the device's resolution.
class PainterSink : public PrintSink {
public:
    // dotsPerInch: the device's resolution (device pixels per inch of paper).
    PainterSink(QPainter& painter, double dotsPerInch);

    void setTitle(const QString&) override {}
    bool start(const JobStart&) override { return true; }
    void setMode(int) override {}
    void setTextSize(int points) override;
    void write(int x, int y, const QStringList& values) override;
    bool end() override { return true; }

    // Painter coordinates for a length in print units.
    static double toPainter(double units);

private:
    QPainter& m_painter;
};

}  // namespace printing
