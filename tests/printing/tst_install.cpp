/*
 * Checks that printing is wired to the main window: install() provides the print command and the
 * position menu item, and a certificate takes its identity digits from the window's own edit
 * boxes. Both tests build a Desk first and a MainWindow on its context, then look at the dialog
 * that opens or at the recorded writes.
 */
#include "Desk.h"
#include "printing/Install.h"
#include "printing/PrintJob.h"
#include "record/MainWindow.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QtTest>

class TestInstall : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void commands() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.ok);
        desk.context.globals.userType = QStringLiteral("管理员");
        record::MainWindow window(desk.context);
        printing::install(desk.context, window);
        QVERIFY(desk.context.hasCommand(QString::fromLatin1(app::command::print)));

        // 设置 > 定位设置 opens the position window over the main window.
        QString opened;
        QWidget* parent = nullptr;
        desk.platform.onModal([&](QDialog& dialog) {
            opened = dialog.objectName();
            parent = dialog.parentWidget();
            return int(QDialog::Rejected);
        });
        QAction* item = window.menuItem(QStringLiteral("设置(&S)"), QStringLiteral("定位设置"));
        QVERIFY(item);
        item->trigger();
        QCOMPARE(opened, QStringLiteral("PrintPositionWindow"));
        QCOMPARE(parent, &window);
        QCOMPARE(desk.records.currentAlias(), QStringLiteral("sj"));
        QVERIFY(desk.platform.scriptDone());
    }

    void digitsFromTheMainWindowsBoxes() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.ok);
        // With dyxz at 1 no first-print prompt comes, and B4 takes the sheet at the default origin
        // without the fit question, so no answer has to be queued.
        QVERIFY(desk.setPrintSettings({{"dyxz", 1}, {"纸张", "B4"}}));
        record::MainWindow window(desk.context);
        auto* mother = window.findChild<QLineEdit*>(QStringLiteral("母亲身份证"));
        auto* father = window.findChild<QLineEdit*>(QStringLiteral("父亲身份证"));
        QVERIFY(mother && father);
        mother->setText(QStringLiteral("M23456789012345678"));
        father->setText(QStringLiteral("F2345"));
        printing::RecordingSink sink;
        printing::PrintCertificate(desk.context, window, [&](const auto&) {
            return std::make_unique<ForwardingSink>(sink);
        });
        QStringList motherDigits, fatherDigits;
        for (const auto& w : sink.writes()) {
            // Digits are told apart by their row: 1060 is the default origin, and the mother's
            // boxes lie 367 units below it, the father's 532.
            if (w.y == 1060 + 367)
                motherDigits << w.values;
            if (w.y == 1060 + 532)
                fatherDigits << w.values;
        }
        QCOMPARE(motherDigits.join(QString()), mother->text());
        QCOMPARE(fatherDigits.join(QString()), father->text());
        // F2345 fills 5 of the 18 boxes. The other 13 are still written, as empty strings, which
        // is why the join above gives the text back unchanged.
        QCOMPARE(fatherDigits.size(), 18);
    }
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
