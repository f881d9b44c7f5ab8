// A toolbar that paints its buttons from kept looks shows on screen exactly what Qt's own
// toolbar shows, through state changes, hover and presses.

#include "support/TestEnv.h"
#include "ui/KeptLooksBar.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

class KeptLooksBarTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { static test::TestEnv env; }
    void showsWhatQtShows_data();
    void showsWhatQtShows();
};

namespace {

// A window with a toolbar as the desk's: captions under icons, fixed buttons.
struct Desk {
    QMainWindow window;
    QToolBar* bar = nullptr;
    QList<QAction*> actions;

    Desk(QToolBar* toolbar, int x) : bar(toolbar) {
        window.addToolBar(bar);
        bar->setMovable(false);
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setIconSize(QSize(18, 18));
        bar->setStyleSheet(QStringLiteral("QToolButton { padding: 0px 2px; margin: 0px; }"));
        const QStyle::StandardPixmap icons[] = {QStyle::SP_FileIcon, QStyle::SP_DialogSaveButton,
                                                QStyle::SP_BrowserReload, QStyle::SP_TrashIcon};
        const char* captions[] = {"增加", "保存", "还原", "删除"};
        for (int i = 0; i < 4; ++i) {
            QAction* action = bar->addAction(window.style()->standardIcon(icons[i]),
                                             QString::fromUtf8(captions[i]));
            bar->widgetForAction(action)->setFixedSize(40, 45);
            actions << action;
        }
        actions[3]->setCheckable(true);
        window.resize(320, 120);
        window.move(x, 200);
        window.show();
    }
    QToolButton* button(int i) const {
        return static_cast<QToolButton*>(bar->widgetForAction(actions[i]));
    }
    QImage onScreen() const {
        QApplication::processEvents();
        const QPoint at = bar->mapTo(&window, QPoint());
        return window.windowHandle()
            ->screen()
            ->grabWindow(window.winId(), at.x(), at.y(), bar->width(), bar->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

using Step = std::function<void(Desk&)>;

}  // namespace

void KeptLooksBarTest::showsWhatQtShows_data() {
    QTest::addColumn<QList<Step>>("steps");
    const Step off = [](Desk& d) { d.actions[1]->setEnabled(false); };
    const Step on = [](Desk& d) { d.actions[1]->setEnabled(true); };
    QTest::newRow("shown") << QList<Step>{};
    QTest::newRow("turned off, on and off again") << QList<Step>{off, on, off};
    QTest::newRow("checked and unchecked")
        << QList<Step>{[](Desk& d) { d.actions[3]->setChecked(true); },
                       [](Desk& d) { d.actions[3]->setChecked(false); }};
    QTest::newRow("new caption, then the old one")
        << QList<Step>{[](Desk& d) { d.actions[0]->setText(QStringLiteral("修改")); },
                       [](Desk& d) { d.actions[0]->setText(QStringLiteral("增加")); }};
    QTest::newRow("new icon") << QList<Step>{
        off,
        [](Desk& d) { d.actions[1]->setIcon(d.window.style()->standardIcon(QStyle::SP_DirIcon)); }};
    // Each step moves the mouse itself: the other window had it last.
    const Step over = [](Desk& d) { QTest::mouseMove(d.button(0)); };
    QTest::newRow("mouse over, pressed, released, away")
        << QList<Step>{over,
                       [over](Desk& d) {
                           over(d);
                           QTest::mousePress(d.button(0), Qt::LeftButton);
                       },
                       [over](Desk& d) {
                           over(d);
                           QTest::mouseRelease(d.button(0), Qt::LeftButton);
                       },
                       [](Desk& d) { QTest::mouseMove(&d.window, QPoint(300, 110)); }};
    QTest::newRow("another palette")
        << QList<Step>{off, [](Desk& d) {
                           QPalette palette = d.bar->palette();
                           palette.setColor(QPalette::Window, QColor(200, 220, 240));
                           palette.setColor(QPalette::ButtonText, QColor(120, 0, 0));
                           d.bar->setPalette(palette);
                       }};
    QTest::newRow("another style sheet") << QList<Step>{
        off, [](Desk& d) {
            d.bar->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; color: #204080; }"));
        }};
}

void KeptLooksBarTest::showsWhatQtShows() {
    QFETCH(QList<Step>, steps);
    QCursor::setPos(QPoint(5, 5));  // over neither window
    Desk qt(new QToolBar, 40);
    Desk kept(new ui::KeptLooksBar, 440);
    QVERIFY(QTest::qWaitForWindowExposed(&qt.window));
    QVERIFY(QTest::qWaitForWindowExposed(&kept.window));
    QCOMPARE(kept.onScreen(), qt.onScreen());
    // The mouse is over one window at a time, so each takes a step and is looked at in turn.
    for (int i = 0; i < steps.size(); ++i) {
        steps[i](qt);
        const QImage expected = qt.onScreen();
        steps[i](kept);
        QCOMPARE(kept.onScreen(), expected);
    }
}

QTEST_MAIN(KeptLooksBarTest)
#include "tst_keptlooksbar.moc"
