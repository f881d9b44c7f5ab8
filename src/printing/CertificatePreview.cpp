/*
 * Shows a certificate on screen as it will print and lets the arrow keys shift the print origin
 * before printing or saving. The window keeps its own copies of the values and settings, and the
 * drawing area refers to those copies, so a key press changes the settings and the repaint shows
 * the result. Painting fits the page into the widget, outlines the parts and runs the print job
 * through a painter. Printing passes the current settings to the callback, while saving writes
 * just the two origin coordinates through the record store.
 */
#include "printing/CertificatePreview.h"

#include "app/Context.h"
#include "printing/PainterSink.h"
#include "printing/core/PrintSettingsFile.h"
#include "printing/core/RecordingSink.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace printing {
namespace {

// The drawing area: the page fitted into the widget with a margin.
class SheetView : public QWidget {
public:
    // Keeps references, not copies, so that an origin moved by the window appears at the next
    // paint. Both objects must outlive the painting.
    SheetView(const CertificateValues& values, const PrintSettings& settings)
        : m_values(values), m_settings(settings) {
        setObjectName(QStringLiteral("证书预览"));
        setMinimumSize(760, 540);
        // Focus stays off the drawing area so that the arrow keys reach the window.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(128, 128, 128));
        // Filled in only to get the page size that follows from paper and orientation.
        JobStart start;
        start.orientation = m_settings.orientation;
        start.paperMm = m_settings.paperMm;
        const QSizeF page = start.pageMm();
        const QRectF area = QRectF(rect()).adjusted(10, 10, -10, -10);
        // The smaller ratio keeps the whole page visible. A 760 by 540 widget leaves 740 by 520;
        // for a 210 by 297 mm page the height decides, at about 1.75 pixels per mm.
        const double scale = std::min(area.width() / page.width(), area.height() / page.height());
        const QSizeF size = page * scale;
        const QRectF paper(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintCertificatePreview(painter, paper, m_values, m_settings);
    }

private:
    const CertificateValues& m_values;
    const PrintSettings& m_settings;
};

}  // namespace

// Joins the places of each part into one box, in units of 0.1 mm from the page's top left corner.
// A part without places still gets an entry: the null box grown to 300 by 100 units.
QList<std::pair<QString, QRectF>> partOutlines(const PrintSettings& settings) {
    QList<std::pair<QString, QRectF>> parts;
    for (const QString& part : {kMainPage, kCounterfoil1, kCounterfoil2}) {
        QRectF box;
        for (const RecordedWrite& place : layoutPlaces(settings)) {
            if (place.part != part)
                continue;
            // The text itself is not known here, so a place counts as one unit wide and as high as
            // a sample character of its size.
            const QRectF at(place.x, place.y, 1,
                            measureText(QStringLiteral("国"), place.size).height());
            // The first place starts the box. A place at (100, 200) that is 40 high ends up, with
            // the room added below, as a box at (50, 150) measuring 301 by 140.
            box = box.isNull() ? at : box.united(at);
        }
        // Room for the texts written at the right-most and lowest places.
        parts << std::pair{part, box.adjusted(-50, -50, 250, 50)};
    }
    return parts;
}

// Draws into `paper`, a rectangle in the painter's coordinates, and leaves the painter's state as
// it was. The scale comes from the width alone, so the caller must give `paper` the page's
// proportions.
void paintCertificatePreview(QPainter& painter, const QRectF& paper,
                             const CertificateValues& values, const PrintSettings& settings) {
    JobStart start;
    start.orientation = settings.orientation;
    start.paperMm = settings.paperMm;
    // Pixels per 0.1 mm: a 210 mm page drawn 420 pixels wide gives 0.2.
    const double perUnit = paper.width() / (start.pageMm().width() * 10);
    painter.save();
    painter.fillRect(paper, Qt::white);
    painter.setPen(QPen(QColor(90, 90, 90), 1));
    painter.drawRect(paper);
    // From here on positions count from the page's corner, as the outlines and the print job
    // expect.
    painter.translate(paper.topLeft());
    painter.setPen(QPen(QColor(150, 170, 220), 1, Qt::DashLine));
    for (const auto& [part, box] : partOutlines(settings)) {
        painter.drawRect(QRectF(box.topLeft() * perUnit, box.size() * perUnit));
    }
    // Without this the job would start with the dashed outline pen.
    painter.setPen(Qt::black);
    // The same writes through the same layout as the print: one unit is 0.1 mm here too.
    PainterSink sink(painter, perUnit * 254);
    // Runs after the outlines so that the texts lie over them. The sink's resolution is in pixels
    // per inch, 254 units to the inch: 0.2 pixels per unit makes 50.8.
    printCertificateJob(sink, values, settings);
    painter.restore();
}

CertificatePreviewWindow::CertificatePreviewWindow(app::Context& context, CertificateValues values,
                                                   PrintSettings settings, PrintAt print,
                                                   QWidget* parent)
    : QDialog(parent),
      m_context(context),
      m_values(std::move(values)),
      m_settings(std::move(settings)),
      m_print(std::move(print)) {
    setObjectName(QStringLiteral("CertificatePreviewWindow"));
    setWindowTitle(QStringLiteral("出生医学证明预览"));
    // Takes the members, not the parameters, which have been moved from and end with the
    // constructor.
    m_sheet = new SheetView(m_values, m_settings);
    m_origin = new QLabel;
    m_origin->setObjectName(QStringLiteral("标签1"));
    auto* printButton = new QPushButton(QStringLiteral("打　印"));
    printButton->setObjectName(QStringLiteral("按钮1"));
    auto* save = new QPushButton(QStringLiteral("保存位置"));
    save->setObjectName(QStringLiteral("按钮2"));
    auto* back = new QPushButton(QStringLiteral("返　回"));
    back->setObjectName(QStringLiteral("按钮3"));
    for (QPushButton* b : {printButton, save, back})
        b->setFocusPolicy(Qt::NoFocus);  // the arrow keys move the origin
    // The dialog closes first, then the callback gets the settings with any shift made here, saved
    // or not. Without a callback the button just closes the window.
    connect(printButton, &QPushButton::clicked, this, [this] {
        accept();
        if (m_print)
            m_print(m_settings);
    });
    connect(save, &QPushButton::clicked, this, &CertificatePreviewWindow::saveOrigin);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_origin, 1);
    buttons->addWidget(printButton);
    buttons->addWidget(save);
    buttons->addWidget(back);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_sheet, 1);
    layout->addLayout(buttons);
    // Needs both the label and the drawing area to exist, so it comes last.
    showOrigin();
}

// Brings the label and the drawing into line with the settings; it must follow every change of the
// origin.
void CertificatePreviewWindow::showOrigin() {
    m_origin->setText(QStringLiteral("横坐标%1，纵坐标%2（单位0.1毫米；方向键每次移动1毫米）")
                          .arg(m_settings.x)
                          .arg(m_settings.y));
    m_sheet->update();
}

// Shifts the origin by units of 0.1 mm, with no limit at the page's edges. The change stays in the
// window's copy until it is printed or saved.
void CertificatePreviewWindow::moveOrigin(int dx, int dy) {
    m_settings.x += dx;
    m_settings.y += dy;
    showOrigin();
}

// One press moves 10 units, which is 1 mm: from 35, two presses of Right give 55. Other keys go on
// to QDialog, so Escape still closes the window.
void CertificatePreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            moveOrigin(-10, 0);
            return;
        case Qt::Key_Right:
            moveOrigin(10, 0);
            return;
        case Qt::Key_Up:
            moveOrigin(0, -10);
            return;
        case Qt::Key_Down:
            moveOrigin(0, 10);
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void CertificatePreviewWindow::saveOrigin() {
    store::RecordStore& store = m_context.store;
    // Saving switches the shared store to the print settings, so the current selection is noted to
    // be put back afterwards.
    const QString was = store.currentAlias();
    // Nothing is written unless the settings could be selected first.
    const bool saved =
        selectPrintSettings(store) &&
        writePrintSettings(store, {{QStringLiteral("横坐标"), QString::number(m_settings.x)},
                                   {QStringLiteral("纵坐标"), QString::number(m_settings.y)}});
    // Runs whether or not the save worked. If nothing was selected before, or the print settings
    // themselves were, the store is left on "sj".
    store.select(was.isEmpty() || was.toLower() == kPrintSettingsAlias ? QStringLiteral("sj")
                                                                       : was);
    if (!saved) {
        m_context.platform.messageBox(QStringLiteral("打印位置未能保存：") + store.lastError(),
                                      ui::MbIconError, QStringLiteral("错误！"));
        return;
    }
    m_context.platform.messageBox(QStringLiteral("打印位置已保存!下次将启用新的设定!"),
                                  ui::MbIconInformation, QStringLiteral("恭喜!"));
}

}  // namespace printing
