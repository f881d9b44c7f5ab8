#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

namespace printing {

struct RecordedWrite;

inline const QString kCustomPaper = QStringLiteral("自定义");

// The papers a certificate can be printed on: A4, B4, A3 (ISO sizes) and a custom size.
QStringList paperNames();
// The page the certificate lies on, across × down in millimetres, for the stored paper name,
// the custom width and height (as the page lies in landscape) and the orientation yy. An
// unknown or empty name is A4, the paper of every job before the choice existed.
QSizeF pageSizeMm(const QString& paper, double customWidth, double customHeight, int orientation);
// The name as the paper list shows it, e.g. "A4 横向（297×210毫米）".
QString paperCaption(const QString& paper, const QSizeF& pageMm, int orientation);

// How large a text is when written, in print units (0.1 mm): advance and line height.
using MeasureText = std::function<QSizeF(const QString& text, int points)>;

// A write whose text reaches beyond the printable area, with how far beyond each edge (mm).
struct Overflow {
    QString part;
    QString field;
    double left = 0, top = 0, right = 0, bottom = 0;
    double worst() const;
};

// The writes (positions in print units, text top-left) that do not lie wholly inside the
// printable area (print units from the paper's corner). Empty texts print nothing and fit.
QList<Overflow> writesOutside(const QList<RecordedWrite>& writes, const MeasureText& measure,
                              const QRectF& printable);
// The question asked before a job whose writes do not all fit.
QString fitQuestion(const QList<Overflow>& outside, const QString& paperCaption);

}  // namespace printing
