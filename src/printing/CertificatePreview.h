#pragma once

#include "printing/core/CertificateLayout.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;

namespace app {
class Context;
}

namespace printing {

// The outlines of the sheet's parts around the places the layout writes: the main page and
// the two counterfoil copies, in print units.
QList<std::pair<QString, QRectF>> partOutlines(const PrintSettings& settings);

// Paints the certificate as it will print onto `paper` (device rectangle of the whole page):
// the paper's edge and the parts' outlines faintly, then the same writes through the same
// layout as the printer gets.
void paintCertificatePreview(QPainter& painter, const QRectF& paper,
                             const CertificateValues& values, const PrintSettings& settings);

// 预览: the sheet at the current origin. Arrow keys move the origin by 1 mm; 保存位置 keeps it
// in the print settings; 打印 prints it as shown.
class CertificatePreviewWindow : public QDialog {
    Q_OBJECT
public:
    using PrintAt = std::function<void(const PrintSettings&)>;
    CertificatePreviewWindow(app::Context& context, CertificateValues values,
                             PrintSettings settings, PrintAt print, QWidget* parent = nullptr);

    const PrintSettings& settings() const { return m_settings; }
    // Moves the origin by (dx, dy) print units.
    void moveOrigin(int dx, int dy);
    // 保存位置: writes the origin into the print settings.
    void saveOrigin();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showOrigin();

    app::Context& m_context;
    CertificateValues m_values;
    PrintSettings m_settings;
    PrintAt m_print;
    QWidget* m_sheet = nullptr;
    QLabel* m_origin = nullptr;
};

}  // namespace printing
