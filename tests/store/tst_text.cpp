#include "store/core/Text.h"

#include <QtTest>

class TestText : public QObject {
    Q_OBJECT

private slots:
    void gbkLength_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("abc12") << 5;
        QTest::newRow("chinese") << QStringLiteral("示范一") << 6;
        QTest::newRow("mixed") << QStringLiteral("O型") << 3;
        QTest::newRow("full-width") << QStringLiteral("“：”") << 6;
        QTest::newRow("ideographic space") << QStringLiteral("姓　名") << 6;
        QTest::newRow("outside GBK") << QStringLiteral("a\U0001F600") << -1;
    }
    void gbkLength() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(store::gbkLength(text), bytes);
    }

    void gbkRoundTrip() {
        const QString text = QStringLiteral("桐湾市妇幼保健院 A1“”");
        const auto bytes = store::toGbk(text);
        QVERIFY(bytes);
        QCOMPARE(bytes->left(2), QByteArray("\xCD\xA9"));  // 桐
        QVERIFY(bytes->contains("\xA1\xB0"));              // “
        QCOMPARE(store::fromGbk(*bytes), text);
    }

    void gbkLeft_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("left");
        QTest::newRow("fits") << QStringLiteral("abc") << 20 << QStringLiteral("abc");
        QTest::newRow("exact") << QStringLiteral("一二三") << 6 << QStringLiteral("一二三");
        QTest::newRow("straddling") << QStringLiteral("a一二") << 4 << QStringLiteral("a一");
        QTest::newRow("none") << QStringLiteral("一") << 1 << QString();
    }
    void gbkLeft() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QFETCH(QString, left);
        QCOMPARE(store::gbkLeft(text, bytes), left);
    }

    void parseDateTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value");  // invalid: refused
        const QDateTime t(QDate(2003, 9, 5), QTime(8, 7));
        QTest::newRow("shown form") << "2003-09-05 08:07" << t;
        QTest::newRow("typed form") << "200309050807" << t;
        QTest::newRow("with seconds") << "2003-09-05 08:07:00" << t;
        QTest::newRow("date only") << "2003-09-05" << QDateTime(QDate(2003, 9, 5), QTime(0, 0));
        QTest::newRow("no month 13") << "2003-13-05 08:07" << QDateTime();
        QTest::newRow("no Feb 30") << "200302300807" << QDateTime();
        QTest::newRow("words") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseDateTime() {
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        const auto parsed = store::parseDateTime(text);
        QCOMPARE(parsed.has_value(), value.isValid());
        if (parsed)
            QCOMPARE(*parsed, value);
    }

    void shownFormsParseBack() {
        const QDateTime t(QDate(1999, 12, 31), QTime(23, 59));
        QCOMPARE(store::formatDateTime(t), QStringLiteral("1999-12-31 23:59"));
        QCOMPARE(*store::parseDateTime(store::formatDateTime(t)), t);
        QCOMPARE(store::formatDate(t), QStringLiteral("1999-12-31"));
        QCOMPARE(store::formatDateTime(store::emptyDateTime()), QStringLiteral("1899-12-30 00:00"));
        QCOMPARE(*store::parseDateTime(store::formatDateTime(store::emptyDateTime())),
                 store::emptyDateTime());
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
