#include "app/Context.h"
#include "app/InstanceGuard.h"
#include "app/KeyFilter.h"
#include "app/Shutdown.h"
#include "app/Texts.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts the presses of one key that reach the widget.
class KeyCounter : public QWidget {
public:
    explicit KeyCounter(int key) : m_key(key) {}
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override { presses += event->key() == m_key; }

private:
    int m_key;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestShell : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void guardAdmitsOneHolder() {
        const QString name = QStringLiteral("guard-%1").arg(QCoreApplication::applicationPid());
        {
            app::InstanceGuard first(name);
            QVERIFY(first.acquired());
            app::InstanceGuard second(name);
            QVERIFY(!second.acquired());
            app::InstanceGuard other(name + "-other");
            QVERIFY(other.acquired());
        }
        app::InstanceGuard again(name);
        QVERIFY(again.acquired());
    }

    void secondCopyTouchesNoData() {
        QTemporaryDir firstDir, secondDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("BIRTHDESK_INSTANCE_NAME",
                           QStringLiteral("shell-%1").arg(QCoreApplication::applicationPid()));
        QProcess first, second;
        for (auto* p : {&first, &second})
            p->setProcessEnvironment(environment);
        first.setWorkingDirectory(firstDir.path());
        second.setWorkingDirectory(secondDir.path());

        first.start(BIRTHDESK_BINARY, {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(firstDir.filePath("data/yh.qh")), 60000);
        QTest::qWait(500);
        const QByteArray firstRecords = contents(firstDir.filePath("data/sj.qh"));

        // The second copy stops at its message box; it must not have made any data file.
        second.start(BIRTHDESK_BINARY, {});
        QVERIFY(second.waitForStarted());
        QTest::qWait(3000);
        QVERIFY(!QFile::exists(secondDir.filePath("data")));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(contents(firstDir.filePath("data/sj.qh")), firstRecords);
        second.kill();
        first.kill();
        second.waitForFinished();
        first.waitForFinished();
    }

    void altF4IsSwallowed_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("presses");
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier) << 0;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << 1;
        QTest::newRow("Alt") << int(Qt::Key_Alt) << int(Qt::NoModifier) << 1;
        QTest::newRow("Ctrl+Alt+F4")
            << int(Qt::Key_F4) << int(Qt::AltModifier | Qt::ControlModifier) << 1;
        QTest::newRow("Alt+F3") << int(Qt::Key_F3) << int(Qt::AltModifier) << 1;
    }

    void altF4IsSwallowed() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        app::KeyFilter filter;
        qApp->installEventFilter(&filter);
        KeyCounter widget(key);
        widget.show();
        QTest::keyPress(&widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        qApp->removeEventFilter(&filter);
        QCOMPARE(widget.presses, presses);
    }

    void closingAsksFirst_data() {
        QTest::addColumn<bool>("viaMenu");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("frame, No") << false << int(ui::Answer::No) << true;
        QTest::newRow("frame, Yes") << false << int(ui::Answer::Yes) << false;
        QTest::newRow("menu, No") << true << int(ui::Answer::No) << true;
        QTest::newRow("menu, Yes") << true << int(ui::Answer::Yes) << false;
    }

    void closingAsksFirst() {
        QFETCH(bool, viaMenu);
        QFETCH(int, answer);
        QFETCH(bool, stillOpen);
        store::RecordStore records;
        test::ScriptedPlatform platform;
        app::Context context(records, platform, store::DataPaths(env.dataRoot()));
        record::MainWindow window(context);
        window.show();
        platform.answer(ui::Answer(answer));
        if (viaMenu) {
            window.menuItem("文件(&F)", "退出")->trigger();
        } else {
            window.close();
        }
        QCOMPARE(window.isVisible(), stillOpen);
        const auto boxes = platform.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("真的要退出吗？"));
        QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
        QCOMPARE(boxes[0].icon, QStringLiteral("question"));
        QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
    }

    void menusAndToolbar() {
        store::RecordStore records;
        test::ScriptedPlatform platform;
        app::Context context(records, platform, store::DataPaths(env.dataRoot()));
        record::MainWindow window(context);
        QCOMPARE(window.windowTitle(), QStringLiteral("出生医学证明管理系统 v2.05"));
        QStringList titles;
        for (QAction* a : window.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"文件(&F)", "设置(&S)", "工具(&G)", "报表(&B)", "帮助(&H)"}));
        QVERIFY(!window.menuItem("文件(&F)", "保存")->isEnabled());
        QVERIFY(!window.menuItem("文件(&F)", "撤消")->isEnabled());
        QVERIFY(window.menuItem("工具(&G)", "数据库导出为EXCL"));
        const QStringList captions = {
            "添加",   "修改",     "保存",     "还原",     "删除", "查询", "",
            "首记录", "上一记录", "下一记录", "尾记录",   "",     "打印", "报表打印预览",
            "",       "参数设置", "报表设置", "用户设置", "",     "退出"};
        for (int i = 0; i < captions.size(); ++i) {
            QCOMPARE(window.toolbarButton(i)->text(), captions[i]);
            QCOMPARE(window.toolbarButton(i)->isSeparator(), captions[i].isEmpty());
        }
        QVERIFY(!window.toolbarButton(2)->isEnabled());
        QVERIFY(!window.toolbarButton(3)->isEnabled());
    }

    void finishingLeavesAnExactSafetyCopy() {
        store::RecordStore records;
        store::DataPaths paths(env.dataRoot());
        store::SeedOptions seed;
        seed.now = QDateTime(QDate(2026, 12, 13), QTime(8, 0));
        QString error;
        QVERIFY(store::openDataFiles(records, paths, seed, &error));
        records.select("sj");
        QVERIFY(records.append({QStringLiteral("X")}));
        app::finishProgram(records, paths);
        QVERIFY(!records.isOpen("sj"));
        QVERIFY(!contents(paths.sj()).isEmpty());
        QCOMPARE(contents(paths.safetyCopy()), contents(paths.sj()));
    }

    void statusTexts_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("clock");
        QTest::newRow("morning") << QTime(9, 5, 7) << " 现在时间：9：05：07";
        QTest::newRow("last second") << QTime(23, 59, 59) << " 现在时间：23：59：59";
        QTest::newRow("midnight") << QTime(0, 0, 0) << " 现在时间：0：00：00";
    }
    void statusTexts() {
        QFETCH(QTime, time);
        QFETCH(QString, clock);
        QCOMPARE(app::clockText(time), clock);
    }

    void greeting_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("Saturday") << QDate(2003, 12, 13)
                                  << "        欢迎使用！今天是2003年12月13日星期六";
        QTest::newRow("Sunday") << QDate(2026, 12, 13)
                                << "        欢迎使用！今天是2026年12月13日星期日";
        QTest::newRow("Wednesday")
            << QDate(2026, 1, 7) << "        欢迎使用！今天是2026年1月7日星期三";
    }
    void greeting() {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(app::dateGreeting(date), text);
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
