// The real message boxes: a Yes/No question is answered only by Yes or No.

#include "support/TestEnv.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    // Static, so the working folder lasts until the program exits and not just until this slot
    // returns.
    void initTestCase() { static test::TestEnv env; }
    void questionIgnoresEscapeAndClose_data();
    void questionIgnoresEscapeAndClose();
};

void MessageBoxTest::questionIgnoresEscapeAndClose_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<ui::Answer>("answer");
    const int question = ui::MbYesNo | ui::MbIconQuestion;
    // The button texts are compared whole with QPushButton::text(), so they must include the
    // mnemonic "(&Y)" or "(&N)".
    QTest::newRow("yes default, yes") << question << "是(&Y)" << ui::Answer::Yes;
    QTest::newRow("yes default, no") << question << "否(&N)" << ui::Answer::No;
    QTest::newRow("no default, yes")
        << (question | ui::MbDefaultButton2) << "是(&Y)" << ui::Answer::Yes;
}

void MessageBoxTest::questionIgnoresEscapeAndClose() {
    QFETCH(int, flags);
    QFETCH(QString, pressed);
    QFETCH(ui::Answer, answer);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    bool openAfterEscape = false;
    bool openAfterClose = false;
    // Queued before messageBox() is called, because that call blocks: the timer fires inside the
    // box's own event loop and acts as the user while the test function waits.
    QTimer::singleShot(0, &window, [&] {
        // QPointer turns null if the box is deleted during one of the waits below, so the later
        // checks see a closed box and not a dangling pointer.
        QPointer<QWidget> box = QApplication::activeModalWidget();
        if (!box)
            return;
        QTest::keyClick(box, Qt::Key_Escape);
        QTest::qWait(300);  // a button's animated click takes 100 ms
        openAfterEscape = box && box->isVisible();
        if (box)
            box->close();  // what the window manager's close box asks for
        QTest::qWait(50);
        openAfterClose = box && box->isVisible();
        if (!box)
            return;
        for (auto* button : box->findChildren<QPushButton*>()) {
            if (button->text() == pressed)
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    ui::QtPlatform platform;
    const ui::Answer got = platform.messageBox(QStringLiteral("记录已被修改，是否保存！"), flags,
                                               QStringLiteral("询问！"));
    // Checked after the box has returned: a failing QVERIFY inside the lambda would leave only the
    // lambda, with the box still open and messageBox() still waiting. Both flags start false, so
    // they also fail the test when no box was found.
    QVERIFY(openAfterEscape);
    QVERIFY(openAfterClose);
    QCOMPARE(got, answer);
}

QTEST_MAIN(MessageBoxTest)
#include "tst_messagebox.moc"
