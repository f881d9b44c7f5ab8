/*
 * Turns what a QPainter draws on a made-up device into a list of PaintCall values. The painter
 * asks metric() for the device's size and resolution, then passes its state, rectangles and text
 * items to the Engine, which maps them through the current transform, scales them by the page
 * width and appends them to the recorder's m_calls. Pixmaps and polygons leave no entry.
 */
#include "support/PaintRecorder.h"

#include <QPaintEngine>
#include <QTransform>

#include <climits>
#include <cmath>

namespace test {

QString PaintCall::describe() const {
    if (kind == Rect) {
        return QStringLiteral("rect %1,%2 %3x%4")
            .arg(place.x(), 0, 'f', 6)
            .arg(place.y(), 0, 'f', 6)
            .arg(place.width(), 0, 'f', 6)
            .arg(place.height(), 0, 'f', 6);
    }
    return QStringLiteral("text \"%1\" at %2,%3 size %4")
        .arg(text)
        .arg(place.x(), 0, 'f', 6)
        .arg(place.y(), 0, 'f', 6)
        .arg(size, 0, 'f', 6);
}

class PaintRecorder::Engine : public QPaintEngine {
public:
    // AllFeatures makes the painter hand over untransformed coordinates plus its transform instead
    // of emulating what an engine lacks, so the mapping has to be done here.
    explicit Engine(PaintRecorder& device) : QPaintEngine(AllFeatures), m_device(device) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
        // A state's transform is valid only when flagged dirty; otherwise the last one still
        // applies.
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            PaintCall call;
            call.kind = PaintCall::Rect;
            // Under a rotation mapRect gives the upright box around the turned rectangle.
            call.place = scaled(m_transform.mapRect(rects[i]));
            m_device.m_calls << call;
        }
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        PaintCall call;
        call.text = item.text();
        call.place = scaled(QRectF(m_transform.map(p), QSizeF(0, 0)));
        const QFont font = item.font();
        // pixelSize() is -1 for a font set in points; 12 pt at 600 dpi then gives 12 * 600 / 72 =
        // 100 pixels.
        const double pixels =
            font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * m_device.m_dpi / 72.0;
        // The root of the determinant is the transform's mean scale, and abs admits mirrored ones:
        // doubling both axes gives 4, so 2. A 100 pixel font on a page 4000 wide is then recorded
        // as 0.05.
        call.size =
            pixels * std::sqrt(std::abs(m_transform.determinant())) / m_device.m_page.width();
        m_device.m_calls << call;
    }

private:
    // Both axes are divided by the width, which keeps proportions, so y may exceed 1: on a 1000 x
    // 1400 page at (50,50) the point (550,1450) becomes (0.5,1.4).
    QRectF scaled(const QRectF& r) const {
        const QRectF& page = m_device.m_page;
        const double w = page.width();
        return QRectF((r.x() - page.x()) / w, (r.y() - page.y()) / w, r.width() / w,
                      r.height() / w);
    }

    PaintRecorder& m_device;
    QTransform m_transform;
};

PaintRecorder::PaintRecorder(const QSize& pixels, int dotsPerInch, const QRectF& page)
    : m_pixels(pixels),
      m_dpi(dotsPerInch),
      m_page(page.isEmpty() ? QRectF(QPointF(0, 0), QSizeF(pixels)) : page),
      m_engine(std::make_unique<Engine>(*this)) {}

// Defined here because unique_ptr needs the complete Engine to delete it, and the header only
// declares that class.
PaintRecorder::~PaintRecorder() = default;

QPaintEngine* PaintRecorder::paintEngine() const {
    return m_engine.get();
}

int PaintRecorder::metric(PaintDeviceMetric metric) const {
    switch (metric) {
        case PdmWidth:
            return m_pixels.width();
        case PdmHeight:
            return m_pixels.height();
        case PdmWidthMM:
            // Truncated to whole millimetres: 2480 pixels at 300 dpi are 209.97 mm and answer 209.
            return int(m_pixels.width() * 25.4 / m_dpi);
        case PdmHeightMM:
            return int(m_pixels.height() * 25.4 / m_dpi);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return m_dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
    }
}

}  // namespace test
