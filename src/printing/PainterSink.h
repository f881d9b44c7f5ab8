#pragma once

#include "printing/core/PrintSink.h"

#include <QFont>

class QPainter;

namespace printing {

// The face certificates are written in: the CJK face of fonts-noto-cjk.
QFont certificateFont(int points);

// Writes onto an open painter whose device origin is the paper's top-left corner. Used by the
// printer sink and by anything that shows a certificate on another device (image, preview).
class PainterSink : public PrintSink {
public:
    // dotsPerInch: the device's resolution, which maps print units onto device pixels.
    PainterSink(QPainter& painter, double dotsPerInch);

    void setTitle(const QString&) override {}
    bool start(const JobStart&) override { return true; }
    void setMode(int) override {}
    void setTextSize(int points) override;
    void write(int x, int y, const QStringList& values) override;
    bool end() override { return true; }

    // Device pixels for a length in print units.
    double toDevice(double units) const { return units * m_dotsPerUnit; }

private:
    QPainter& m_painter;
    double m_dotsPerUnit;
};

}  // namespace printing
