#include "Desk.h"
#include "printing/Install.h"
#include "record/MainWindow.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QDialog>
#include <QtTest>

class TestInstall : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void commands() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.ok);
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
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
