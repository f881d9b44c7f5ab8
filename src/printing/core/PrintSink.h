#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace printing {

// How a job starts. One print unit is 0.1 mm on paper for either printer kind.
struct JobStart {
    bool showPrinterDialog = false;        // switch A
    bool defaultPrinter = true;            // switch B: the system's default printer
    int kindCode = 10;                     // 10 inkjet or laser (fine resolution), 1 dot-matrix
    int orientation = 1;                   // 1 landscape, anything else portrait
    QString paper = QStringLiteral("A4");  // the paper's name for the printer: A4, B4, A3 or custom
    QSizeF paperMm = {297, 210};           // the paper's sides in mm, either way round
    // The page as the certificate lies on it, across × down: turned by the orientation.
    QSizeF pageMm() const {
        const double a = std::min(paperMm.width(), paperMm.height());
        const double b = std::max(paperMm.width(), paperMm.height());
        return orientation == 1 ? QSizeF(b, a) : QSizeF(a, b);
    }
};

// Where a certificate is written: positions in print units (0.1 mm) from the paper's
// top-left corner to the top-left of the text.
class PrintSink {
public:
    virtual ~PrintSink() = default;

    // Becomes the print job's document name.
    virtual void setTitle(const QString& title) = 0;
    // Before a job of this start, before anything is asked about it: false, after telling the
    // user why, when no job can go out now (nothing is asked or printed then).
    virtual bool ready(const JobStart& start) {
        Q_UNUSED(start);
        return true;
    }
    // False when no job could be started (nothing is printed then).
    virtual bool start(const JobStart& start) = 0;
    virtual void setMode(int mode) = 0;
    virtual void setTextSize(int points) = 0;
    // The values are written one after another from (x, y) in the size last set.
    virtual void write(int x, int y, const QStringList& values) = 0;
    // Name what the following writes fill in: the part of the sheet (main page or a
    // counterfoil copy) and the field of the next write. Only checks and test sheets use them.
    virtual void beginPart(const QString& part) { Q_UNUSED(part); }
    virtual void setField(const QString& field) { Q_UNUSED(field); }
    // False when the job could not be completed.
    virtual bool end() = 0;
    // Where on the paper of this start a write can print (print units from the paper's corner):
    // the whole page unless the device keeps margins of its own.
    virtual QRectF printableArea(const JobStart& start) const {
        return {0, 0, start.pageMm().width() * 10, start.pageMm().height() * 10};
    }
};

}  // namespace printing
