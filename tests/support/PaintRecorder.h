#pragma once

#include <QList>
#include <QPaintDevice>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPaintEngine;

namespace test {

// One call that reached the paint engine, in fractions of the page's width from the page's
// top-left corner, so that pages painted at different sizes and resolutions compare directly.
struct PaintCall {
    enum Kind { Text, Rect };
    Kind kind = Text;
    QString text;     // the text item's characters
    QRectF place;     // text: its origin as a point (width 0); rect: the rectangle
    double size = 0;  // text: the font's pixel size on the device
    QString describe() const;
};

// A paint device of a given size and resolution that records the text items and rectangles
// painted onto it, with the painter's transform applied.
class PaintRecorder : public QPaintDevice {
public:
    // page: where the page lies on the device (the whole device when empty).
    PaintRecorder(const QSize& pixels, int dotsPerInch, const QRectF& page = {});
    ~PaintRecorder() override;

    const QList<PaintCall>& calls() const { return m_calls; }
    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize m_pixels;
    int m_dpi;
    QRectF m_page;
    QList<PaintCall> m_calls;
    std::unique_ptr<Engine> m_engine;
};

}  // namespace test
