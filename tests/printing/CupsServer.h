#pragma once

// A throwaway print server of the test's own (scripts/cups-test-server.sh), in a folder of the
// test: the process's print calls reach it through CUPS_SERVER, never the system's server.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

class CupsServer {
public:
    explicit CupsServer(const QString& folder) : m_folder(folder) {
        // A server run by root runs its filters as an unprivileged user, who must reach the
        // spool inside the test's private folder.
        const QString parent = QFileInfo(folder).absolutePath();
        QFile::setPermissions(parent, QFile::permissions(parent) | QFile::ExeOther);
        // libcups reads the server once; the socket stays the same across restarts.
        qputenv("CUPS_SERVER", socket().toUtf8());
    }
    ~CupsServer() { stop(); }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    QString socket() const { return m_folder + QStringLiteral("/cups.sock"); }
    // What the queue `pdf` wrote of its last job.
    QString output() const { return m_folder + QStringLiteral("/out/pdf"); }

    // A fresh server with the one queue `pdf`, its default. The error says why not.
    bool start(QString* error) { return run({QStringLiteral("start"), m_folder}, error); }
    void stop() { run({QStringLiteral("stop"), m_folder}, nullptr); }

    // Runs one of the print service's own administration commands on this server.
    bool admin(const QString& program, const QStringList& arguments, QString* error) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QString path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())  // the administration commands live in sbin
            path = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin")});
        process.start(path.isEmpty() ? program : path, arguments);
        const bool done = process.waitForFinished(30000) &&
                          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!done && error)
            *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                     QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return done;
    }

private:
    bool run(const QStringList& arguments, QString* error) {
        return admin(QStringLiteral(BIRTHDESK_SCRIPTS "/cups-test-server.sh"), arguments, error);
    }

    QString m_folder;
};
