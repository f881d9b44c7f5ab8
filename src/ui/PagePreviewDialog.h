#pragma once

#include "ui/Platform.h"

#include <QDialog>
#include <QImage>
#include <QSizeF>

#include <deque>
#include <functional>

class QComboBox;
class QLabel;
class QPagedPaintDevice;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace ui {

// A print preview that paints one page at a time, when it is shown: a register of thousands
// of pages opens as fast as one page paints. Prints through the platform's printer dialog, or
// into a PDF file when no printer is installed.
class PagePreviewDialog : public QDialog {
    Q_OBJECT

public:
    // The whole page in the window, the page's width in the window, or a share of the
    // paper's real size.
    enum class Zoom { FitWidth, FitPage, Percent };
    // The shares offered, in per cent; Ctrl+wheel steps through them.
    static constexpr int kZoomSteps[] = {50, 75, 100, 125, 150, 200};

    PagePreviewDialog(Platform& platform, QPrinter& printer, int pageCount, PagePainter paintPage,
                      QWidget* parent = nullptr);

    int pageCount() const { return m_pageCount; }
    // The page shown, from 0.
    int currentPage() const { return m_page; }
    void showPage(int index);
    Zoom zoom() const { return m_zoom; }
    void setZoom(Zoom zoom);
    // Shows the page at this share of its real size (held to the steps' range).
    void setZoomPercent(int percent);
    // The shown page's size against the paper's real size, in per cent.
    int zoomPercent() const;
    // One step up (direction > 0) or down from the zoom shown.
    void zoomStep(int direction);
    // The shown page as painted (empty before the dialog is shown).
    QImage pageImage() const { return m_shown; }

    // Asks where to print (the printer dialog, or a PDF file without a printer) and prints.
    void print();
    // Paints pages from..to (from 0) onto the device, one sheet each; false when it could not
    // be opened.
    bool printPages(QPagedPaintDevice& device, int from, int to) const;
    // Whether a printer is installed; replaceable so that both ways of printing can be tried.
    void setPrinterCheck(std::function<bool()> check) { m_printerInstalled = std::move(check); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Cached {
        int page = -1;
        QSize size;
        QImage image;
    };

    void render();
    QSize targetSize() const;
    double actualWidth() const;
    QImage pageAt(int page, const QSize& size);
    bool printToPdf(const QString& path, int from, int to);
    void updateControls();

    Platform& m_platform;
    QPrinter& m_printer;
    int m_pageCount = 0;
    PagePainter m_paintPage;
    QSizeF m_paper;  // the sheet in points
    int m_page = 0;
    Zoom m_zoom = Zoom::FitPage;
    int m_percent = 100;
    int m_wheel = 0;  // wheel turn not yet taken as a zoom step
    std::function<bool()> m_printerInstalled;
    std::deque<Cached> m_cache;  // the most recently shown first
    QImage m_shown;

    QPushButton* m_first = nullptr;
    QPushButton* m_previous = nullptr;
    QSpinBox* m_number = nullptr;
    QLabel* m_total = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_last = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QPushButton* m_print = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_view = nullptr;
};

}  // namespace ui
