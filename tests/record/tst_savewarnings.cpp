// The questions a save asks before it writes: identity numbers that do not check, and earlier
// registrations of the same child. Driven through the real boxes and the 保存 toolbar button.

#include "Desk.h"
#include "IdNumbers.h"

#include "store/core/Text.h"

using desk::Desk;

namespace {

using idnumbers::id18;
using idnumbers::withCheck;

const QString kMother = id18(QStringLiteral("19780520"), '2');
const QString kOtherMother = id18(QStringLiteral("19820301"), '6', QStringLiteral("440304"));

// Replaces the box's text the way a user does: select all, then type.
void retype(record::FieldEdit* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        desk::type(box, text);
}

// Starts a new record from the toolbar with a birth time.
void startAdding(Desk& desk, const QString& birth = QStringLiteral("200405100830")) {
    desk::clickToolbar(desk, QStringLiteral("添加"));
    QCOMPARE(desk.mode(), QStringLiteral("新增"));
    retype(desk.edit(QStringLiteral("出生时间")), birth);
}

void showActive(Desk& desk) {
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
}

QVariantList registration(const QString& name, const QString& certificate,
                          const QString& birthNumber, const QString& mother,
                          const QDateTime& birth) {
    return desk::birth({{"新生儿姓名", name},
                        {"出生证编号", certificate},
                        {"出生编号", birthNumber},
                        {"母亲身份证号", mother},
                        {"母亲年龄", "25"},
                        {"父亲身份证号", QString()},
                        {"出生时间", birth}});
}

}  // namespace

class SaveWarningsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { desk::env(); }

    void flagWhileTyping();
    void newRecordIdentity_data();
    void newRecordIdentity();
    void changedRecordIdentity_data();
    void changedRecordIdentity();
    void newRecordDuplicates_data();
    void newRecordDuplicates();
    void changedRecordDuplicates_data();
    void changedRecordDuplicates();
};

// The box shows at once whether the number checks, and looks as before once it does.
void SaveWarningsTest::flagWhileTyping() {
    Desk desk;
    showActive(desk);
    startAdding(desk);
    record::FieldEdit* box = desk.edit(QStringLiteral("母亲身份证"));
    box->setFocus(Qt::TabFocusReason);
    desk::type(box, kMother.left(10));
    // Still being typed: no flag for the length while the box has the focus.
    QCOMPARE(box->problem(), QString());
    const QString wrong = kMother.left(17) + (kMother.back() == u'1' ? u'2' : u'1');
    desk::type(box, wrong.mid(10));
    const QString expected = QStringLiteral("母亲身份证号校验位不正确，应为") + kMother.back();
    QCOMPARE(box->problem(), expected);
    QCOMPARE(box->toolTip(), expected);
    const QImage flagged = box->grab().toImage();
    QCOMPARE(flagged.pixelColor(0, flagged.height() / 2), QColor(220, 0, 0));
    QTest::keyClick(box, Qt::Key_Backspace);
    desk::type(box, QString(kMother.back()));
    QCOMPARE(box->problem(), QString());
    QCOMPARE(box->toolTip(), QString());
    QVERIFY(box->grab().toImage().pixelColor(0, flagged.height() / 2) != QColor(220, 0, 0));
    // An unfinished number is flagged once the box is left.
    QTest::keyClick(box, Qt::Key_Backspace);
    desk.edit(QStringLiteral("父亲姓名"))->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(box->problem(),
                 QStringLiteral("母亲身份证号位数不对（现为17位，应为18位或15位）"));
}

void SaveWarningsTest::newRecordIdentity_data() {
    QTest::addColumn<ui::Answer>("answer");
    QTest::newRow("Yes saves") << ui::Answer::Yes;
    QTest::newRow("No returns to the form") << ui::Answer::No;
}

// A new record with a mistyped mother's number and a father's number of a woman: one question
// lists both; No puts the focus on the mother's box, Yes saves as typed.
void SaveWarningsTest::newRecordIdentity() {
    QFETCH(ui::Answer, answer);
    Desk desk;
    showActive(desk);
    startAdding(desk);
    const QString mistyped = kMother.left(5) + (kMother[5] == u'7' ? u'8' : u'7') + kMother.mid(6);
    retype(desk.edit(QStringLiteral("母亲身份证")), mistyped);
    retype(desk.edit(QStringLiteral("父亲身份证")), id18(QStringLiteral("19760101"), '8'));
    desk.platform.answer(answer);
    desk::clickToolbar(desk, QStringLiteral("保存"));

    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("母亲身份证号校验位不正确，应为") +
                                withCheck(mistyped.left(17)).back() +
                                QStringLiteral("\n父亲身份证号第17位表示女性\n仍要保存吗？"));
    QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
    QCOMPARE(boxes[0].icon, QStringLiteral("question"));
    QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
    if (answer == ui::Answer::No) {
        QCOMPARE(desk.mode(), QStringLiteral("新增"));
        QCOMPARE(desk.store.recordCount(), 1);
        QVERIFY(desk.edit(QStringLiteral("母亲身份证"))->hasFocus());
        QCOMPARE(desk.edit(QStringLiteral("母亲身份证"))->text(), mistyped);
    } else {
        QCOMPARE(desk.mode(), QString());
        QCOMPARE(desk.store.recordCount(), 2);
        desk.store.select(QStringLiteral("sj"));
        desk.store.go(2);
        QCOMPARE(desk.stored(QStringLiteral("母亲身份证号")).toString(), mistyped);
    }
}

void SaveWarningsTest::changedRecordIdentity_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("question");  // empty: none is asked
    QTest::addColumn<QString>("focus");
    const QString good = id18(QStringLiteral("19760101"), '3');
    QTest::newRow("a change elsewhere asks nothing") << "新生儿姓名"
                                                     << "新名"
                                                     << ""
                                                     << "";
    QTest::newRow("father's number of a woman")
        << "父亲身份证" << id18(QStringLiteral("19760101"), '2')
        << "父亲身份证号第17位表示女性\n仍要保存吗？"
        << "父亲身份证";
    QTest::newRow("father's number fixed") << "父亲身份证" << good << ""
                                           << "";
    QTest::newRow("mother's age typed wrong")
        << "母亲年龄"
        << "30"
        << "母亲年龄30岁与身份证号不符，应为25岁\n仍要保存吗？"
        << "母亲年龄";
    // A new birth time weighs both numbers against it again; the father's stored sex digit is
    // not asked about again.
    QTest::newRow("birth time when the mother was 11")
        << "出生时间"
        << "199001010800"
        << "母亲身份证号表明生育时年龄为11岁，不在12至70岁之间\n"
           "母亲年龄25岁与身份证号不符，应为11岁\n仍要保存吗？"
        << "母亲身份证";
    QTest::newRow("emptied number") << "父亲身份证"
                                    << ""
                                    << ""
                                    << "";
}

// A modification is checked where it changes the record; No leaves it unsaved with the focus
// on the first faulty box.
void SaveWarningsTest::changedRecordIdentity() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, question);
    QFETCH(QString, focus);
    // The father's stored number is of a woman: unchanged, it is not asked about again.
    Desk desk({desk::birth({{"母亲身份证号", kMother},
                            {"母亲年龄", "25"},
                            {"父亲身份证号", id18(QStringLiteral("19760101"), '4')},
                            {"父亲年龄", "28"},
                            {"出生时间", QDateTime(QDate(2004, 5, 10), QTime(8, 30))}})});
    showActive(desk);
    retype(desk.edit(box), typed);
    QCOMPARE(desk.mode(), QStringLiteral("修改"));
    desk.edit(QStringLiteral("出生编号"))->setFocus(Qt::TabFocusReason);
    desk.platform.answer(question.isEmpty() ? ui::Answer::Ok : ui::Answer::No);
    desk::clickToolbar(desk, QStringLiteral("保存"));
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    if (question.isEmpty()) {
        QCOMPARE(boxes[0].text, QStringLiteral("修改成功！"));
        QCOMPARE(desk.mode(), QString());
        return;
    }
    QCOMPARE(boxes[0].text, question);
    QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
    QCOMPARE(desk.mode(), QStringLiteral("修改"));
    QVERIFY(desk.edit(focus)->hasFocus());
    QCOMPARE(desk.edit(box)->text(), typed);
    desk.store.select(QStringLiteral("sj"));
    QCOMPARE(desk.stored(QStringLiteral("新生儿姓名")).toString(), QStringLiteral("示范一"));
}

void SaveWarningsTest::newRecordDuplicates_data() {
    QTest::addColumn<QStringList>("typed");  // 出生证编号, 出生编号, 母亲身份证, 出生时间
    QTest::addColumn<QString>("question");
    const QString first =
        QStringLiteral("以下记录可能与本记录重复：\n第1条记录：甲，2004-05-10 08:30（");
    const QString ask = QStringLiteral("\n仍要保存吗？");
    const QString twins = QStringLiteral("\n同一母亲同日出生的，如是双胞胎或多胞胎，请继续保存。");
    QTest::newRow("certificate used twice")
        << QStringList{"A1001", "B9001", kOtherMother, "200406010900"}
        << first + QStringLiteral("出生证编号相同）") + ask;
    QTest::newRow("birth number used twice")
        << QStringList{"A9001", "B1002", kOtherMother, "200406010900"}
        << QStringLiteral(
               "以下记录可能与本记录重复：\n第2条记录：乙，2004-05-11 10:00（出生编号相同）") +
               ask;
    QTest::newRow("twins") << QStringList{"A9001", "B9001", kMother, "200405100845"}
                           << first + QStringLiteral("母亲身份证号相同且同日出生）") + twins + ask;
    QTest::newRow("same mother, another day")
        << QStringList{"A9001", "B9001", kMother, "200605100845"} << "";
    QTest::newRow("the same child again")
        << QStringList{"A1001", "B1001", kMother, "200405100830"}
        << first + QStringLiteral("出生证编号相同，出生编号相同，母亲身份证号相同且同日出生）") +
               twins + ask;
    QTest::newRow("nothing shared")
        << QStringList{"A9001", "B9001", kOtherMother, "200405100830"} << "";
}

// A new record sharing a certificate, a birth number or a mother and a day with a stored one:
// one question lists those records by their number in the file; No leaves the form as it is.
void SaveWarningsTest::newRecordDuplicates() {
    QFETCH(QStringList, typed);
    QFETCH(QString, question);
    for (const ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
        Desk desk({desk::birth({{"新生儿姓名", "删"}}),
                   registration("甲", "A1001", "B1001", kMother,
                                QDateTime(QDate(2004, 5, 10), QTime(8, 30))),
                   registration("乙", "A1002", "B1002", kOtherMother,
                                QDateTime(QDate(2004, 5, 11), QTime(10, 0)))});
        // The first record goes, so numbers in the file and the records' identities differ.
        desk.store.first();
        QVERIFY(desk.store.deleteCurrent());
        desk.show(1);
        desk.window->RefreshRecordList();
        showActive(desk);
        startAdding(desk, typed[3]);
        retype(desk.edit(QStringLiteral("出生证编号")), typed[0]);
        retype(desk.edit(QStringLiteral("出生编号")), typed[1]);
        retype(desk.edit(QStringLiteral("母亲身份证")), typed[2]);
        retype(desk.edit(QStringLiteral("新生儿姓名")), QStringLiteral("丙"));
        if (!question.isEmpty())
            desk.platform.answer(answer);
        desk::clickToolbar(desk, QStringLiteral("保存"));
        const auto boxes = desk.platform.takeBoxes();
        if (question.isEmpty()) {
            QCOMPARE(boxes.size(), 0);
            QCOMPARE(desk.store.recordCount(), 3);
            break;
        }
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, question);
        QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
        QCOMPARE(boxes[0].icon, QStringLiteral("question"));
        QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
        if (answer == ui::Answer::No) {
            QCOMPARE(desk.mode(), QStringLiteral("新增"));
            // While adding, the template file stays current.
            QVERIFY(desk.store.select(QStringLiteral("sj")));
            QCOMPARE(desk.store.recordCount(), 2);
            QCOMPARE(desk.edit(QStringLiteral("出生证编号"))->text(), typed[0]);
            QCOMPARE(desk.edit(QStringLiteral("新生儿姓名"))->text(), QStringLiteral("丙"));
            QVERIFY(desk.edit(QStringLiteral("新生儿姓名"))->hasFocus());
        } else {
            QCOMPARE(desk.mode(), QString());
            QCOMPARE(desk.store.recordCount(), 3);
            QCOMPARE(desk.stored(QStringLiteral("新生儿姓名")).toString(), QStringLiteral("丙"));
        }
    }
}

void SaveWarningsTest::changedRecordDuplicates_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("question");
    QTest::newRow("name only, twins stored") << "新生儿姓名"
                                             << "乙二"
                                             << "";
    // Only the key that changed is looked up: the stored twin is not asked about again.
    QTest::newRow("birth number of another record")
        << "出生编号"
        << "B1001"
        << "以下记录可能与本记录重复：\n第1条记录：甲，2004-05-10 "
           "08:30（出生编号相同）\n仍要保存吗？";
    QTest::newRow("birth time moved off the twin's day") << "出生时间"
                                                         << "200405120830"
                                                         << "";
}

// A change is looked up only when it touches the keys, and never finds the record itself.
void SaveWarningsTest::changedRecordDuplicates() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, question);
    Desk desk(
        {registration("甲", "A1001", "B1001", kMother, QDateTime(QDate(2004, 5, 10), QTime(8, 30))),
         registration("乙", "A1002", "B1002", kMother,
                      QDateTime(QDate(2004, 5, 10), QTime(8, 45)))});
    desk.show(2);
    retype(desk.edit(box), typed);
    if (!question.isEmpty())
        desk.platform.answer(ui::Answer::Yes);
    desk.platform.answer(ui::Answer::Ok);
    desk::clickToolbar(desk, QStringLiteral("保存"));
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), question.isEmpty() ? 1 : 2);
    if (!question.isEmpty())
        QCOMPARE(boxes[0].text, question);
    QCOMPARE(boxes.back().text, QStringLiteral("修改成功！"));
    desk.store.select(QStringLiteral("sj"));
    desk.store.go(2);
    if (box == QStringLiteral("出生时间")) {
        QCOMPARE(store::formatDateTime(desk.stored(box).toDateTime()),
                 QStringLiteral("2004-05-12 08:30"));
    } else {
        QCOMPARE(desk.stored(box).toString(), typed);
    }
}

QTEST_MAIN(SaveWarningsTest)
#include "tst_savewarnings.moc"
