/*
 * Pages of a document are painted through a callback, shown one at a time, and sent to a printer
 * or a PDF file on request. Navigation and zoom input changes the current page or zoom and ends in
 * render(), which takes a size from targetSize() and an image from pageAt(), cached or freshly
 * painted. State is written back to the controls with their signals blocked, so it does not return
 * as new input. Printing uses none of the screen images: printPages() calls the same callback with
 * a rectangle in the units of the output device.
 */
#include "ui/PagePreviewDialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ui {
namespace {

constexpr int kMargin = 12;         // grey space around the page
constexpr size_t kCachedPages = 6;  // going back and forth repaints nothing
constexpr int kPdfResolution = 600;
constexpr int kFitPageItem = -1;
constexpr int kFitWidthItem = -2;
// Counted in eighths of a degree, the unit of angleDelta(), so 15 degrees.
constexpr int kWheelStep = 120;  // one notch of a wheel

QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Enter in the page number box must not press a button.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Keeps references to the platform and the printer, so both must outlive the dialog. The paper
// size is read once, here; printPages() later scales from it to whatever sheet is then chosen.
PagePreviewDialog::PagePreviewDialog(Platform& platform, QPrinter& printer, int pageCount,
                                     PagePainter paintPage, QWidget* parent)
    : QDialog(parent),
      m_platform(platform),
      m_printer(printer),
      m_pageCount(std::max(0, pageCount)),
      m_paintPage(std::move(paintPage)),
      m_paper(printer.pageLayout().fullRect(QPageLayout::Point).size()),
      m_printerInstalled([] { return !QPrinterInfo::availablePrinters().isEmpty(); }) {
    setObjectName(QStringLiteral("PagePreviewDialog"));
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // targetSize() and printPages() divide by these sides, so an empty size must not remain. The
    // substitute is A4 landscape in points.
    if (m_paper.isEmpty())
        m_paper = QSizeF(842, 595);

    m_first = button(QStringLiteral("首页"), "firstPage", this);
    m_previous = button(QStringLiteral("上一页"), "previousPage", this);
    m_number = new QSpinBox(this);
    m_number->setObjectName(QStringLiteral("pageNumber"));
    m_number->setRange(1, std::max(1, m_pageCount));
    // The value changes only on Enter or when the box loses focus; otherwise typing 123 would
    // paint pages 1, 12 and 123 in turn.
    m_number->setKeyboardTracking(false);
    m_number->setAccelerated(true);
    m_total = new QLabel(QStringLiteral("/ %1 页").arg(m_pageCount), this);
    m_next = button(QStringLiteral("下一页"), "nextPage", this);
    m_last = button(QStringLiteral("末页"), "lastPage", this);
    // The first item added becomes current, which agrees with m_zoom starting as FitPage. The
    // signal is connected further down, so filling the box sets no zoom.
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoom"));
    // Fit modes carry negative data, shares their per cent.
    m_zoomBox->addItem(QStringLiteral("整页"), kFitPageItem);
    m_zoomBox->addItem(QStringLiteral("适合宽度"), kFitWidthItem);
    for (const int percent : kZoomSteps)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(percent), percent);
    m_print = button(QStringLiteral("打印"), "print", this);
    QPushButton* close = button(QStringLiteral("关闭"), "close", this);

    // Set after the captions, because QAbstractButton::setText() replaces a button's shortcut.
    m_previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    m_next->setShortcut(QKeySequence(Qt::Key_PageDown));
    m_first->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    m_last->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_End));

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_first);
    bar->addWidget(m_previous);
    bar->addWidget(m_number);
    bar->addWidget(m_total);
    bar->addWidget(m_next);
    bar->addWidget(m_last);
    bar->addSpacing(16);
    bar->addWidget(m_zoomBox);
    bar->addStretch(1);
    bar->addWidget(m_print);
    bar->addWidget(close);

    // Created without a parent: setWidget() below passes ownership to the scroll area.
    m_view = new QLabel;
    m_view->setObjectName(QStringLiteral("page"));
    m_view->setAlignment(Qt::AlignCenter);
    m_view->setMargin(kMargin);
    m_scroll = new QScrollArea(this);
    m_scroll->setBackgroundRole(QPalette::Dark);
    // Stretches the label over the viewport, so a small page sits in the middle; a larger one
    // still gets scroll bars from the label's minimum size.
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_view);
    // Ctrl+wheel zooms wherever over the page or around it the pointer is.
    m_view->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QPushButton::clicked, this, [this] { showPage(0); });
    // No bounds check is needed in these handlers, since showPage() clamps the index.
    connect(m_previous, &QPushButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(m_last, &QPushButton::clicked, this, [this] { showPage(m_pageCount - 1); });
    connect(m_number, &QSpinBox::valueChanged, this, [this](int number) { showPage(number - 1); });
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this] {
        const int item = m_zoomBox->currentData().toInt();
        if (item == kFitPageItem) {
            setZoom(Zoom::FitPage);
        } else if (item == kFitWidthItem) {
            setZoom(Zoom::FitWidth);
        } else {
            setZoomPercent(item);
        }
    });
    connect(m_print, &QPushButton::clicked, this, &PagePreviewDialog::print);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // Four fifths of the screen area left free by task bars: 1920 x 1040 gives 1536 x 832.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        resize(room.width() * 4 / 5, room.height() * 4 / 5);
    } else {
        resize(1000, 760);
    }
    updateControls();
}

// Out-of-range indexes go to the nearest page: with 10 pages, 12 becomes 9. An empty document
// stays at 0.
void PagePreviewDialog::showPage(int index) {
    index = std::clamp(index, 0, std::max(0, m_pageCount - 1));
    m_page = index;
    updateControls();
    render();
}

// m_percent survives the fit modes, so choosing Percent here returns to the last percentage used.
void PagePreviewDialog::setZoom(Zoom zoom) {
    if (zoom == Zoom::Percent) {
        setZoomPercent(m_percent);
        return;
    }
    m_zoom = zoom;
    // Without the blocker, a changed index would call back into setZoom() through the box's
    // handler.
    const QSignalBlocker blocker(m_zoomBox);
    m_zoomBox->setCurrentIndex(
        m_zoomBox->findData(zoom == Zoom::FitPage ? kFitPageItem : kFitWidthItem));
    render();
}

void PagePreviewDialog::setZoomPercent(int percent) {
    m_zoom = Zoom::Percent;
    m_percent = std::clamp(percent, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
    const QSignalBlocker blocker(m_zoomBox);
    // A percentage between the steps, such as 110, matches no item; findData() then gives -1 and
    // the box shows no selection.
    m_zoomBox->setCurrentIndex(m_zoomBox->findData(m_percent));
    render();
}

// In the fit modes the figure follows from the window: paper 842 points wide is about 1123 pixels
// at 96 dpi, so a page shown 700 wide counts as 62.
int PagePreviewDialog::zoomPercent() const {
    if (m_zoom == Zoom::Percent)
        return m_percent;
    return int(std::lround(100.0 * targetSize().width() / actualWidth()));
}

// Starts from the zoom as seen, so it also leads out of the fit modes: from 62, up gives 75 and
// down gives 50. Past either end nothing changes.
void PagePreviewDialog::zoomStep(int direction) {
    const int now = zoomPercent();
    if (direction > 0) {
        // Relies on kZoomSteps being in ascending order: the first larger step is the nearest one.
        for (const int step : kZoomSteps) {
            if (step > now) {
                setZoomPercent(step);
                return;
            }
        }
    } else if (direction < 0) {
        for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
            if (*it < now) {
                setZoomPercent(*it);
                return;
            }
        }
    }
}

bool PagePreviewDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Small turns of a touch pad add up to one step.
            m_wheel += wheel->angleDelta().y();
            // Two turns of 75 make 150: one step is taken and 30 stays for the next event. A
            // single turn of 240 takes two steps.
            while (std::abs(m_wheel) >= kWheelStep) {
                zoomStep(m_wheel > 0 ? 1 : -1);
                m_wheel -= m_wheel > 0 ? kWheelStep : -kWheelStep;
            }
            // Accepted as well as filtered, since an ignored wheel event travels on to the parent:
            // from the label to the viewport, where this filter would count it again.
            wheel->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

double PagePreviewDialog::actualWidth() const {
    // The paper is measured in points; the screen's logical resolution gives its real size.
    return m_paper.width() / 72.0 * logicalDpiX();
}

void PagePreviewDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    render();
}

// A fit mode gets a new page size here; at a fixed percentage the size stays the same and the
// cached image serves.
void PagePreviewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    render();
}

void PagePreviewDialog::updateControls() {
    // setValue() would otherwise emit valueChanged and enter showPage() a second time.
    const QSignalBlocker blocker(m_number);
    m_number->setValue(m_page + 1);
    m_number->setEnabled(m_pageCount > 1);
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    // With no pages this compares 0 with -1, so the button stays disabled.
    m_next->setEnabled(m_page < m_pageCount - 1);
    m_last->setEnabled(m_page < m_pageCount - 1);
    m_print->setEnabled(m_pageCount > 0);
}

// The page's size in logical pixels. Only the width depends on the zoom mode; the height follows
// from the paper's proportions.
QSize PagePreviewDialog::targetSize() const {
    // The maximum viewport size ignores scroll bars now showing, so the result cannot flip as they
    // come and go. The label's margin is taken off on both sides.
    const QSize room = m_scroll->maximumViewportSize() - QSize(2 * kMargin, 2 * kMargin);
    const double aspect = m_paper.height() / m_paper.width();
    double width = room.width();
    if (m_zoom == Zoom::Percent) {
        width = actualWidth() * m_percent / 100.0;
    } else if (m_zoom == Zoom::FitPage) {
        // The tighter side decides: landscape A4 in a room of 1000 x 600 gets 600 / 0.7067, about
        // 849 wide, and is 600 high.
        width = std::min(width, room.height() / aspect);
    } else if (width * aspect > room.height()) {
        // The page scrolls: leave room for the scroll bar.
        width -= m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    }
    // A window smaller than the margins makes the room negative; an image needs at least one pixel
    // each way.
    width = std::max(width, 1.0);
    return QSize(int(width), std::max(1, int(std::lround(width * aspect))));
}

// The cache is ordered by use: a hit moves to the front, so the entry dropped from the back is the
// one unused for longest.
QImage PagePreviewDialog::pageAt(int page, const QSize& size) {
    const auto hit = std::find_if(m_cache.begin(), m_cache.end(), [&](const Cached& c) {
        return c.page == page && c.size == size;
    });
    if (hit != m_cache.end()) {
        // Copied before erase() invalidates the iterator; QImage shares its pixels, so the copy is
        // cheap.
        Cached entry = *hit;
        m_cache.erase(hit);
        m_cache.push_front(entry);
        return entry.image;
    }
    const qreal ratio = devicePixelRatioF();
    // On a screen with ratio 2, a page of 800 x 566 gets 1600 x 1132 pixels, while the painter
    // still works in 800 x 566 because the image carries the ratio.
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and the callback draws only the page's content.
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is shared with the cache.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        m_paintPage(painter, page, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    m_cache.push_front(Cached{page, size, image});
    if (m_cache.size() > kCachedPages)
        m_cache.pop_back();
    return image;
}

void PagePreviewDialog::render() {
    // Nothing is painted before the dialog is on screen: its size decides the page's.
    if (!isVisible() || m_pageCount == 0) {
        m_view->clear();
        m_shown = QImage();
        return;
    }
    m_shown = pageAt(m_page, targetSize());
    m_view->setPixmap(QPixmap::fromImage(m_shown));
}

// Cancelling a dialog or choosing an empty range returns to the open preview, as does a failure
// after its message. Only a completed run closes it with accept().
void PagePreviewDialog::print() {
    if (m_pageCount == 0)
        return;
    int from = 0;
    int to = m_pageCount - 1;
    bool written = false;
    QString failure;
    // Tied to a scope inside each branch, so the normal cursor is back before the failure message
    // appears.
    struct WaitCursor {
        WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
        ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    };
    if (!m_printerInstalled()) {
        FileDialogRequest request;
        request.kind = FileDialogKind::Save;
        request.title = QStringLiteral("没有安装打印机，保存为 PDF 文件");
        request.filter = QStringLiteral("PDF 文件(*.pdf)|*.pdf");
        request.defaultSuffix = QStringLiteral("pdf");
        const QString path = m_platform.fileDialog(request);
        if (path.isEmpty())
            return;
        const WaitCursor wait;
        written = printToPdf(path, from, to);
        failure = QStringLiteral("无法写入文件“%1”！").arg(path);
    } else {
        if (m_printer.fromPage() == 0)
            m_printer.setFromTo(1, m_pageCount);  // the range the dialog offers first
        if (!m_platform.printDialog(m_printer))
            return;
        if (m_printer.printRange() == QPrinter::PageRange && m_printer.fromPage() > 0) {
            // The printer counts pages from 1: a choice of 3 to 5 becomes 2 to 4 here. All pages
            // leaves the full range as set above.
            from = std::max(from, m_printer.fromPage() - 1);
            to = std::min(to, m_printer.toPage() - 1);
        } else if (m_printer.printRange() == QPrinter::CurrentPage) {
            from = to = m_page;
        }
        // A range beyond the end comes out reversed: 20 to 25 of 10 pages gives from 19, to 9.
        if (from > to)
            return;
        const WaitCursor wait;
        if (m_printer.outputFormat() == QPrinter::PdfFormat &&
            !m_printer.outputFileName().isEmpty()) {
            // Into a temporary file first: a failed run leaves an earlier file whole.
            written = printToPdf(m_printer.outputFileName(), from, to);
            failure = QStringLiteral("无法写入文件“%1”！").arg(m_printer.outputFileName());
        } else {
            written = printPages(m_printer, from, to);
            failure = QStringLiteral("打印失败，请检查打印机！");
        }
    }
    if (!written) {
        m_platform.messageBox(failure, MbOk | MbIconError, QStringLiteral("提示！"));
        return;
    }
    accept();
}

// QSaveFile writes beside the target and replaces it only in commit(), so each early return leaves
// an existing file as it was.
bool PagePreviewDialog::printToPdf(const QString& path, int from, int to) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The writer only borrows the file, and this scope ends its use before commit().
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        writer.setTitle(m_printer.docName());
        writer.setCreator(programCaption());
        const QPageLayout printed = m_printer.pageLayout();
        // Takes paper and orientation from the printer, including changes made in its dialog, but
        // no margins, as the callback fills the whole sheet.
        writer.setPageLayout(
            QPageLayout(printed.pageSize(), printed.orientation(), QMarginsF(0, 0, 0, 0)));
        if (!printPages(writer, from, to)) {
            file.cancelWriting();
            return false;
        }
    }
    // Also false when an earlier write failed, for instance on a full disk.
    return file.commit();
}

bool PagePreviewDialog::printPages(QPagedPaintDevice& device, int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, m_pageCount - 1);
    QPageLayout layout = device.pageLayout();
    // Puts the painter's origin at the corner of the paper and makes width() and height() cover
    // the whole sheet. It must be set before begin(), while the layout can still change.
    layout.setMode(QPageLayout::FullPageMode);
    device.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // The pages as previewed, as large as the sheet allows (the printer dialog may have
    // turned the paper).
    const QSizeF sheet(device.width(), device.height());
    // Device units per point. At 600 dpi landscape A4 on its own sheet gives about 8.33; on a
    // portrait sheet the width limits it to 4958 / 842, about 5.89, and the page keeps its
    // proportions at the top left.
    const double scale =
        std::min(sheet.width() / m_paper.width(), sheet.height() / m_paper.height());
    const QRectF paper(QPointF(0, 0), m_paper * scale);
    for (int page = from; page <= to; ++page) {
        // begin() has already opened the first sheet, so a new one is requested only between
        // pages.
        if (page > from && !device.newPage())
            return false;
        m_paintPage(painter, page, paper);
    }
    return painter.end();
}

}  // namespace ui
