#pragma once

#include "printing/core/CertificateLayout.h"

class QPainter;

namespace printing {

class PrinterSink;

// Where a place's label and box go: the box's top-left corner is the write's position.
inline constexpr int kTestLabelSize = 4;  // points
// The label of a place on the test sheet: its field; for an identity digit its number, for a
// date part the part (年, 月, 日, 时, 分).
QString testSheetLabel(const RecordedWrite& place);

// The calibration sheet for plain paper: a millimetre grid over the page, the origin's cross
// and, at every place the layout writes, a small box labelled with its field. Painted in the
// units of a PainterSink on `painter`.
void paintTestSheet(QPainter& painter, const PrintSettings& settings);
// Prints the test sheet through the sink on the settings' paper; false when nothing printed.
bool printTestSheet(PrinterSink& sink, const PrintSettings& settings);

}  // namespace printing
