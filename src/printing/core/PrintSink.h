#pragma once

#include <QString>
#include <QStringList>

namespace printing {

// How a job starts. One print unit is 0.1 mm on paper for either printer kind.
struct JobStart {
    bool showPrinterDialog = false;  // switch A
    bool defaultPrinter = true;      // switch B: the system's default printer
    int kindCode = 10;               // 10 inkjet or laser (fine resolution), 1 dot-matrix
    int orientation = 1;             // 1 landscape, anything else portrait
};

// Where a certificate is written: positions in print units (0.1 mm) from the paper's
// top-left corner to the top-left of the text.
class PrintSink {
public:
    virtual ~PrintSink() = default;

    // Becomes the print job's document name.
    virtual void setTitle(const QString& title) = 0;
    // False when no job could be started (nothing is printed then).
    virtual bool start(const JobStart& start) = 0;
    virtual void setMode(int mode) = 0;
    virtual void setTextSize(int points) = 0;
    // The values are written one after another from (x, y) in the size last set.
    virtual void write(int x, int y, const QStringList& values) = 0;
    // False when the job could not be completed.
    virtual bool end() = 0;
};

}  // namespace printing
