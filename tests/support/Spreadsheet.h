#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtDebug>

#include <optional>

// Reading files back the way a spreadsheet program reads them: a CSV parser for LibreOffice's
// own output, and LibreOffice run headless on a file.
namespace test {

// Rows of CSV text: fields separated by commas, quoted ones may hold commas, doubled quotes
// and line breaks; a row ends with a line break outside quotes.
inline QList<QStringList> parseCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

inline QString soffice() {
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// The cells of `file` as LibreOffice Calc reads it with the import filter options `inFilter`
// (empty: its defaults), written out again as UTF-8 CSV; nothing when LibreOffice fails.
// `work` holds LibreOffice's profile and output.
inline std::optional<QList<QStringList>> cellsReadByLibreOffice(const QString& file,
                                                                const QString& inFilter,
                                                                const QString& work) {
    const QString outDir = work + QStringLiteral("/lo-out");
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    QStringList args = {QStringLiteral("-env:UserInstallation=") +
                            QUrl::fromLocalFile(work + QStringLiteral("/lo-profile")).toString(),
                        QStringLiteral("--headless")};
    if (!inFilter.isEmpty())
        args << QStringLiteral("--infilter=") + inFilter;
    // Out as UTF-8 with every cell as stored.
    args << QStringLiteral("--convert-to")
         << QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false")
         << QStringLiteral("--outdir") << outDir << file;
    QProcess lo;
    lo.start(soffice(), args);
    if (!lo.waitForFinished(180000) || lo.exitCode() != 0) {
        qWarning() << lo.readAllStandardError();
        return std::nullopt;
    }
    QFile out(outDir + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".csv"));
    if (!out.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseCsv(QString::fromUtf8(out.readAll()));
}

}  // namespace test
