/*
 * Packs small folders into package files, unpacks them again, and checks the bytes on disk and the
 * exact text each call returns, where an empty text means success. initTestCase builds one good
 * package for the whole run; init clears the working folders before each row and makes the root
 * the current directory, so the short relative paths resolve there. A package is a run of values,
 * each led by a four-byte length: the file count, then the names, then the compressed contents in
 * the same order. valuesOf takes a package apart independently of the functions under test, and
 * snapshot compares folder trees before and after a call.
 */
#include "Framing.h"
#include "exchange/core/Package.h"
#include "store/core/Text.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// A failing QVERIFY or QCOMPARE returns only from this helper: the failure is recorded, but the
// calling test runs on.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray take(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below root, with the content of each file ("<dir>" for folders).
QMap<QString, QByteArray> snapshot(const QString& folder) {
    const QString root = QFileInfo(folder).absoluteFilePath();
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString key = QDir(root).relativeFilePath(path);
        out[key] = it.fileInfo().isDir() ? QByteArray("<dir>") : take(path);
    }
    return out;
}

using framing::framed;
using framing::lengthBytes;
using framing::zlibOf;

// The result of toGbk is dereferenced directly, so pass only text that has a GBK form.
QByteArray gbk(const char* utf8) {
    return *store::toGbk(QString::fromUtf8(utf8));
}

// The raw values of a package file, with the offset of each value's bytes.
struct Values {
    QList<QByteArray> values;
    QList<qsizetype> offsets;
};
// Reads a length, takes that many bytes and moves on until fewer than four bytes are left. The
// five bytes 01 00 00 00 30 give one value, "0", at offset 4, and end the loop at position 5. A
// length that runs past the end yields a shortened last value, not an error, so use this only on
// packages expected to be whole.
Values valuesOf(const QByteArray& package) {
    Values out;
    qsizetype pos = 0;
    while (pos + 4 <= package.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(package.constData() + pos);
        const quint32 n = p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
        out.offsets << pos + 4;
        out.values << package.mid(pos + 4, n);
        pos += 4 + n;
    }
    return out;
}

QString upper(const QString& path) {
    return QDir::toNativeSeparators(path).toUpper();
}

}  // namespace

// Qt Test runs initTestCase once, then a test's _data function, then init before each of its rows.
// The _data functions may therefore use m_root and m_good, but must not count on the folders init
// clears or on the current directory it sets.
class PackageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void roundTripOverReadOnlyTarget();
    void largeFileInPieces();
    void walkOrder();
    void relativePaths_data();
    void relativePaths();
    void emptyFolder();
    void returnTexts_data();
    void returnTexts();
    void damagedPackageChangesNothing_data();
    void damagedPackageChangesNothing();
    void makePath_data();
    void makePath();
    void linkedFolderLeadsNowhere_data();
    void linkedFolderLeadsNowhere();
    void matchesFolder_data();
    void matchesFolder();

private:
    test::TestEnv m_env;
    QString m_root;
    QByteArray m_good;  // a package of "data" with sj.qh and yh.qh
};

// The source folder and good.cssj lie outside the five folders that init removes, so they last for
// the whole run. damagedPackageChangesNothing also uses the fixture folder as something an unpack
// must leave alone.
void PackageTest::initTestCase() {
    m_root = m_env.root();
    const QString data = m_root + "/fixture/data";
    put(data + "/sj.qh", QByteArray("records\0\x01\xff", 10).repeated(50));
    put(data + "/yh.qh", gbk("用户"));
    QCOMPARE(exchange::PackFolder(data, m_root + "/good.cssj", true), QString());
    m_good = take(m_root + "/good.cssj");
    QVERIFY(!m_good.isEmpty());
}

void PackageTest::init() {
    for (const char* name : {"data", "target", "out", "blocked", "read"}) {
        QDir(m_root + '/' + name).removeRecursively();
    }
    QDir::setCurrent(m_root);
}

void PackageTest::roundTripOverReadOnlyTarget() {
    const QByteArray binary("\0\x01\x02\xfe\xff text \r\n", 14);
    put("data/sj.qh", binary.repeated(5000));
    put("data/yh.qh", gbk("超级用户"));
    // A file whose name begins with a dot is packed, unlike a folder named that way, which
    // walkOrder shows to be left out.
    put("data/.hidden", "dot file");
    put(QStringLiteral("data/子目录/备注.txt"), gbk("备注内容"));
    put("data/sub/deeper/empty.bin", {});
    // The old file in the target is read-only and must still be replaced.
    put("target/data/yh.qh", "old users");
    QFile::setPermissions("target/data/yh.qh", QFileDevice::ReadOwner | QFileDevice::ReadGroup);

    QCOMPARE(exchange::PackFolder("data", "out/backup.cssj", true), QString());
    QCOMPARE(exchange::UnpackPackage("out/backup.cssj", "target", true), QString());

    QCOMPARE(snapshot("target/data"), snapshot("data"));
    QVERIFY(QFileInfo("target/data/yh.qh").permissions() & QFileDevice::WriteOwner);
    QList<exchange::PackageEntry> entries;
    QVERIFY(exchange::readPackage("out/backup.cssj", &entries));
    QCOMPARE(entries.size(), 5);
}

void PackageTest::largeFileInPieces() {
    // Many times the writer's piece size, part of it hard to compress: the content value is
    // still the one zlib stream the earlier one-piece writer made, its length before it.
    QByteArray content;
    // A fixed seed makes the same bytes on each run. Two of three bytes are the top eight bits of
    // x, which compress badly; every third one is a letter: a for i = 0, d for 3, g for 6, c for
    // 9.
    quint32 x = 12345;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        x = x * 1103515245u + 12345u;
        content += i % 3 ? char(x >> 24) : char('a' + i % 7);
    }
    put("data/sj.qh", content);
    QCOMPARE(exchange::PackFolder("data", "out/big.cssj", true), QString());
    const Values read = valuesOf(take("out/big.cssj"));
    QCOMPARE(read.values.size(), 3);
    QCOMPARE(read.values[0], QByteArray("1"));
    QCOMPARE(read.values[2], zlibOf(content));
    QCOMPARE(exchange::UnpackPackage("out/big.cssj", "target", true), QString());
    QCOMPARE(take("target/data/sj.qh"), content);
}

// Files are created in mixed order to show that the package order comes from sorting: the files of
// a folder by name first, then its subfolders by name, down the tree. Names are stored with
// backslashes whatever the system uses.
void PackageTest::walkOrder() {
    put("data/b.qh", "b");
    put("data/a.qh", "a");
    put("data/z/2.txt", "z2");
    put("data/m/inner/deep.txt", "deep");
    put("data/m/1.txt", "m1");
    put("data/.git/config", "skipped: folders beginning with a dot");
    // Temporary files of writes cut short are never packed.
    put("data/sj.qh.new-0123456789abcdef0123456789abcdef", "half a copy");
    put("data/m/x.qh.unpack-0123456789abcdef0123456789abcdef", "half a file");
    QCOMPARE(exchange::PackFolder("data", "out/p.cssj", true), QString());

    const Values raw = valuesOf(take("out/p.cssj"));
    // With five files there are 11 values: index 0 is the count, 1 to 5 the names, 6 to 10 the
    // contents. value() gives an empty array when an index is missing, so a short package fails
    // the comparison instead of stopping the program.
    QCOMPARE(raw.values.value(0), QByteArray("5"));
    const QList<QByteArray> names = raw.values.mid(1, 5);
    const QList<QByteArray> expected = {"data\\a.qh", "data\\b.qh", "data\\m\\1.txt",
                                        "data\\m\\inner\\deep.txt", "data\\z\\2.txt"};
    QCOMPARE(names, expected);
    // qUncompress expects the plain size as four bytes, highest first, before the zlib stream. The
    // stored value is the bare stream, so the size 2 of "z2" is put in front of the last content.
    QCOMPARE(qUncompress(QByteArray("\0\0\0\x02", 4) + raw.values.value(10)), QByteArray("z2"));
}

void PackageTest::relativePaths_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("storedName");
    // The folder's own name leads unless it is given with a trailing separator.
    QTest::newRow("relative") << "data" << QByteArray("data\\x.qh");
    QTest::newRow("relative, nested") << "nest/ed/data" << QByteArray("data\\x.qh");
    QTest::newRow("absolute") << "<root>/data" << QByteArray("data\\x.qh");
    QTest::newRow("trailing separator") << "data/" << QByteArray("x.qh");
    QTest::newRow("absolute, trailing separator") << "<root>/data/" << QByteArray("x.qh");
    QTest::newRow("Chinese folder name") << QStringLiteral("数据") << gbk("数据\\x.qh");
}

void PackageTest::relativePaths() {
    QFETCH(QString, folder);
    QFETCH(QByteArray, storedName);
    folder.replace("<root>", m_root);
    // nest/ed/data and 数据 are not among the folders init clears, so leftovers are removed here and
    // again at the end.
    QDir(folder).removeRecursively();
    put(folder + "/x.qh", "x");
    QCOMPARE(exchange::PackFolder(folder, "out/p.cssj", true), QString());
    QCOMPARE(valuesOf(take("out/p.cssj")).values.value(1), storedName);
    QDir(folder).removeRecursively();
}

// An empty folder packs to a count of 0 and nothing else. Its own name is lost, since names are
// stored only for files, so unpacking makes no data folder in the target.
void PackageTest::emptyFolder() {
    QVERIFY(QDir().mkpath("data"));
    QCOMPARE(exchange::PackFolder("data", "out/empty.cssj", true), QString());
    QCOMPARE(take("out/empty.cssj"), lengthBytes(1) + "0");
    QVERIFY(QDir().mkpath("target"));
    QCOMPARE(exchange::UnpackPackage("out/empty.cssj", "target", true), QString());
    QVERIFY(snapshot("target").isEmpty());
}

// Each key picks a branch in returnTexts; a key without a branch leaves the result empty and fails
// the comparison. The whole text is compared, path included, so the calls there give the reported
// path in absolute form.
void PackageTest::returnTexts_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    const QString r = m_root;
    QTest::newRow("package exists, no overwrite")
        << "pack-exists"
        << QStringLiteral("文件") + r + "/out/p.cssj" + QStringLiteral("已经存在。");
    QTest::newRow("package folder cannot be made")
        << "pack-folder"
        << QStringLiteral("创建文件夹") + upper(r + "/blocked/sub") + QStringLiteral("失败！");
    QTest::newRow("package file cannot be made")
        << "pack-file"
        << QStringLiteral("创建文件") + upper(r + "/out/p.cssj") + QStringLiteral("失败！");
    QTest::newRow("packed folder missing")
        << "pack-missing"
        << QStringLiteral("读取文件") + upper(r + "/nowhere") + QStringLiteral("失败！");
    QTest::newRow("file of the folder unreadable")
        << "pack-unreadable"
        << QStringLiteral("读取文件") + upper(r + "/read/data/x") + QStringLiteral("失败！");
    QTest::newRow("package missing")
        << "unpack-missing"
        << QStringLiteral("读取文件") + upper(r + "/out/none.cssj") + QStringLiteral("失败！");
    QTest::newRow("folder for a file cannot be made")
        << "unpack-folder"
        << QStringLiteral("创建文件夹") + upper(r + "/target/") + QStringLiteral("失败！");
    QTest::newRow("file exists, no overwrite (not in capitals)")
        << "unpack-exists"
        << QStringLiteral("文件") + r + "/target/data/yh.qh" + QStringLiteral("已经存在。");
    QTest::newRow("file cannot be written")
        << "unpack-write"
        << QStringLiteral("写出文件") + upper(r + "/target/data/yh.qh") + QStringLiteral("失败！");
}

// Each situation starts from a good package of two files, kept in memory so that a failed repack
// can be shown to leave the old package as it was.
void PackageTest::returnTexts() {
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    const QString r = m_root;
    put("data/sj.qh", "sj");
    put("data/yh.qh", "yh");
    QCOMPARE(exchange::PackFolder("data", "out/p.cssj", true), QString());
    const QByteArray package = take("out/p.cssj");

    QString result;
    if (situation == "pack-exists") {
        result = exchange::PackFolder("data", r + "/out/p.cssj", false);
        QCOMPARE(take("out/p.cssj"), package);
    } else if (situation == "pack-folder") {
        put("blocked", "a file where a folder is needed");
        result = exchange::PackFolder("data", r + "/blocked/sub/p.cssj", true);
    } else if (situation == "pack-file") {
        QFile::remove("out/p.cssj");
        QVERIFY(QDir().mkpath("out/p.cssj"));
        result = exchange::PackFolder("data", r + "/out/p.cssj", true);
    } else if (situation == "pack-missing") {
        result = exchange::PackFolder(r + "/nowhere", r + "/out/p.cssj", true);
        QCOMPARE(take("out/p.cssj"), package);
    } else if (situation == "pack-unreadable") {
        // A dangling link: listed as a file, but it cannot be read.
        QVERIFY(QDir().mkpath("read/data"));
        QVERIFY(QFile::link(r + "/gone", "read/data/x"));
        result = exchange::PackFolder(r + "/read/data", r + "/out/p.cssj", true);
        QCOMPARE(take("out/p.cssj"), package);
    } else if (situation == "unpack-missing") {
        result = exchange::UnpackPackage(r + "/out/none.cssj", r + "/target", true);
    } else if (situation == "unpack-folder") {
        put("target/data", "a file where the folder data is needed");
        result = exchange::UnpackPackage(r + "/out/p.cssj", r + "/target", true);
    } else if (situation == "unpack-exists") {
        put("target/data/yh.qh", "kept");
        result = exchange::UnpackPackage(r + "/out/p.cssj", r + "/target", false);
        QCOMPARE(take("target/data/yh.qh"), QByteArray("kept"));
        // sj.qh comes before yh.qh in the package, so its absence shows that a clash on a later
        // file leaves no earlier one behind.
        QVERIFY(!QFile::exists("target/data/sj.qh"));
    } else if (situation == "unpack-write") {
        // A folder in the place of yh.qh makes the writing fail at the second file; the first must
        // not stay either.
        QVERIFY(QDir().mkpath("target/data/yh.qh"));
        result = exchange::UnpackPackage(r + "/out/p.cssj", r + "/target", true);
        QVERIFY(!QFile::exists("target/data/sj.qh"));
    }
    QCOMPARE(result, expected);
}

// m_good has the values 2, data\sj.qh, data\yh.qh and two contents. The count byte is at offset 4
// and the first name at 9 (4 + 1 + 4). The damaged copies are made from such offsets, so a change
// to the fixture's names or order changes what the flips hit.
void PackageTest::damagedPackageChangesNothing_data() {
    QTest::addColumn<QByteArray>("package");
    const Values good = valuesOf(m_good);
    QCOMPARE(good.values.size(), 5);
    const auto flipped = [&](qsizetype at, char mask) {
        QByteArray bytes = m_good;
        bytes[at] = char(bytes[at] ^ mask);
        return bytes;
    };
    const QByteArray sj = zlibOf("sj");

    // Cuts at the start, inside the first length, just before the first name, inside the first
    // content, one byte short of the last length's end, and one byte short of the end.
    for (qsizetype cut : {qsizetype(0), qsizetype(3), good.offsets[1], good.offsets[3] + 5,
                          good.offsets[4] - 1, m_good.size() - 1}) {
        QTest::addRow("truncated to %lld bytes", qint64(cut)) << m_good.left(cut);
    }
    // '2' (0x32) with the mask 0x03 becomes '1', a valid number that no longer fits the five
    // values.
    QTest::newRow("flipped: count") << flipped(good.offsets[0], 0x03);
    QTest::newRow("flipped: count length") << flipped(0, 0x01);
    // The second name's length takes the four bytes before offsets[2], so five back is the final h
    // of data\sj.qh. 0x68 becomes 0xe8, the first half of a two-byte GBK character with no second
    // half.
    QTest::newRow("flipped: name, half a character") << flipped(good.offsets[2] - 5, char(0x80));
    // The t of data, 0x74, becomes 0x2f, a forward slash, so the name reads da/a\sj.qh.
    QTest::newRow("flipped: name becomes a separator") << flipped(good.offsets[1] + 2, 0x5b);
    QTest::newRow("flipped: content") << flipped(good.offsets[3] + good.values[3].size() / 2, 0x10);
    // The last byte of a zlib stream belongs to its Adler-32 check value, so the compressed data
    // itself is whole but the sum no longer agrees.
    QTest::newRow("flipped: content check value")
        << flipped(good.offsets[4] + good.values[4].size() - 1, 0x01);
    QTest::newRow("count larger than the values")
        << framed({"3", "data\\sj.qh", "data\\yh.qh", sj, zlibOf("yh")});
    QTest::newRow("count smaller than the values")
        << framed({"1", "data\\sj.qh", "data\\yh.qh", sj, zlibOf("yh")});
    QTest::newRow("count not a number") << framed({"x", "data\\sj.qh", sj});
    QTest::newRow("count negative") << framed({"-1", "data\\sj.qh", sj});
    QTest::newRow("count with a sign") << framed({"+1", "data\\sj.qh", sj});
    QTest::newRow("count empty") << framed({"", "data\\sj.qh", sj});
    QTest::newRow("count huge") << framed({"999999999", "data\\sj.qh", sj});
    QTest::newRow("bytes after the last value") << m_good + "junk";
    QTest::newRow("content not compressed") << framed({"1", "data\\sj.qh", "sj"});
    QTest::newRow("content with trailing bytes") << framed({"1", "data\\sj.qh", sj + "x"});
    // Names that could reach outside the target folder.
    for (const char* name :
         {"..\\evil", "data\\..\\..\\evil", "\\tmp\\evil", "C:\\evil", "data\\.\\sj.qh",
          "data\\\\sj.qh", "data\\", "data/../../evil", "data\\a:b", "."}) {
        QTest::addRow("hostile name %s", name) << framed({"1", name, sj});
    }
    QTest::newRow("name with a NUL byte") << framed({"1", QByteArray("data\\sj\0.qh", 11), sj});
    QTest::newRow("empty name") << framed({"1", "", sj});
    QTest::newRow("same name twice") << framed({"2", "data\\sj.qh", "data\\sj.qh", sj, sj});
    QTest::newRow("a file where a folder is needed")
        << framed({"2", "data\\sj.qh", "data\\sj.qh\\x", sj, sj});
}

// The package is unpacked into target/data while all of target is compared, so a name such as
// ..\evil, which would land in target/evil, is caught as well. Every row must give the same read
// error, naming the package and not the entry.
void PackageTest::damagedPackageChangesNothing() {
    QFETCH(QByteArray, package);
    put("target/data/sj.qh", "live records");
    put("out/bad.cssj", package);
    const auto before = snapshot(m_root + "/target");
    const auto outside = snapshot(m_root + "/fixture");

    QCOMPARE(
        exchange::UnpackPackage(m_root + "/out/bad.cssj", m_root + "/target/data", true),
        QStringLiteral("读取文件") + upper(m_root + "/out/bad.cssj") + QStringLiteral("失败！"));
    QCOMPARE(snapshot(m_root + "/target"), before);
    QCOMPARE(snapshot(m_root + "/fixture"), outside);
    QVERIFY(!QFile::exists(m_root + "/evil") && !QFile::exists("/tmp/evil"));
}

void PackageTest::makePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("blocker");  // a file put in the way first
    QTest::addColumn<bool>("made");
    QTest::newRow("relative, all missing") << "out/a/b/c"
                                           << "" << true;
    QTest::newRow("absolute, all missing") << "<root>/out/x/y"
                                           << "" << true;
    QTest::newRow("trailing separator") << "out/t/"
                                        << "" << true;
    QTest::newRow("already there") << "<root>"
                                   << "" << true;
    QTest::newRow("a file in the way") << "blocked/sub/deeper"
                                       << "blocked" << false;
}

void PackageTest::makePath() {
    QFETCH(QString, path);
    QFETCH(QString, blocker);
    QFETCH(bool, made);
    path.replace("<root>", m_root);
    if (!blocker.isEmpty())
        put(blocker, "file");
    QCOMPARE(exchange::MakePath(path), made);
    QCOMPARE(QFileInfo(path).isDir(), made);
}

void PackageTest::linkedFolderLeadsNowhere_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("refused");
    QTest::newRow("a file through the link")
        << QByteArray("data\\link\\evil.txt") << "target/data/link/evil.txt";
    QTest::newRow("a new folder through the link")
        << QByteArray("data\\link\\new\\evil.txt") << "target/data/link/new/evil.txt";
}

// The plain entry a.qh comes first, and the refusal of the second must leave it out too. The error
// names the path as the package asked for it, through the link, not the place the link leads to.
void PackageTest::linkedFolderLeadsNowhere() {
    QFETCH(QByteArray, name);
    QFETCH(QString, refused);
    // A folder of the target that links elsewhere: the package may not write through it.
    put("out/elsewhere/kept.txt", "kept");
    QVERIFY(QDir().mkpath("target/data"));
    QVERIFY(QFile::link(m_root + "/out/elsewhere", "target/data/link"));
    put("out/p.cssj", framed({"2", "data\\a.qh", name, zlibOf("a"), zlibOf("evil")}));
    QCOMPARE(exchange::UnpackPackage("out/p.cssj", "target", true),
             QStringLiteral("写出文件") + upper(refused) + QStringLiteral("失败！"));
    QCOMPARE(snapshot("out/elsewhere").keys(), QStringList{"kept.txt"});
    QVERIFY(!QFile::exists("target/data/a.qh"));
}

void PackageTest::matchesFolder_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("matches");
    QTest::newRow("unchanged") << "" << true;
    QTest::newRow("package kept inside the folder") << "inside" << true;
    QTest::newRow("a file changed") << "changed" << false;
    QTest::newRow("a file added") << "added" << false;
    QTest::newRow("a file removed") << "removed" << false;
}

void PackageTest::matchesFolder() {
    QFETCH(QString, change);
    QFETCH(bool, matches);
    put("data/sj.qh", "records");
    put("data/sub/yh.qh", "users");
    // In the inside case the package is written into the very folder it packs, so the comparison
    // must leave the package file out of account to match.
    const QString package = change == "inside" ? "data/p.cssj" : "out/p.cssj";
    QCOMPARE(exchange::PackFolder("data", package, true), QString());
    if (change == "changed")
        put("data/sub/yh.qh", "users!");
    if (change == "added")
        put("data/new.qh", "");
    if (change == "removed")
        QVERIFY(QFile::remove("data/sj.qh"));
    QCOMPARE(exchange::matchesFolder(package, "data"), matches);
}

QTEST_MAIN(PackageTest)
#include "tst_package.moc"
