#pragma once

// One working desk for the tests of every feature: a data folder of its own with the seeded
// files, the scripted platform, the record store, the context and, when a test wants it, the
// main window as it stands after log-in.

#include "app/Context.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Records.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QDebug>
#include <QDir>
#include <QHash>

#include <functional>
#include <memory>

namespace test {

// Shows what the main window shows once log-in has opened it: the first birth record, the
// list, the counter and the hint.
inline void showAfterLogIn(record::MainWindow& window, store::RecordStore& store) {
    store.select(QStringLiteral("sj"));
    store.first();
    window.ShowCurrentRecord();
    window.RefreshRecordList();
    window.ShowRecordCounter();
    window.setHint(QStringLiteral("共有%1条记录！").arg(store.recordCount()));
}

struct DeskSetup {
    // Who is logged in; empty means nobody yet (as before the log-in window).
    QString operatorName;
    QString userType;
    // Turns a seeded secret into what the account file stores; kept in clear when empty.
    std::function<QString(const QString&)> hashSecret;
    // The platform's clock; its own default when invalid.
    QDateTime now;
    // Starts from an empty folder even if one is left at the data root.
    bool fresh = true;
};

class Desk {
    // A working folder owned by the desk; declared first so that it goes last.
    std::unique_ptr<TestEnv> m_ownEnv;

public:
    // A desk in a working folder of its own, removed with the desk.
    explicit Desk(const DeskSetup& setup = {}) : Desk(std::make_unique<TestEnv>(), setup) {}

    explicit Desk(const QString& dataRoot, const DeskSetup& setup = {})
        : context(store, platform, store::DataPaths(dataRoot)), m_setup(setup) {
        if (m_setup.now.isValid())
            platform.setNow(m_setup.now);
        if (m_setup.fresh)
            QDir(dataRoot).removeRecursively();
        reopen();
        context.globals.operatorName = m_setup.operatorName;
        context.globals.userType = m_setup.userType;
        context.globals.queryDescription = QStringLiteral("全部记录");
    }

    // Closes every file and opens them again, as the next start does; "sj" is left current at
    // its first record.
    bool reopen() {
        store.closeAll();
        store::SeedOptions seed;
        seed.hashSecret = m_setup.hashSecret;
        seed.now = platform.now();
        QString error;
        opened = store::openDataFiles(store, context.paths, seed, &error);
        if (!opened)
            qWarning() << error;
        store.select(QStringLiteral("sj"));
        store.first();
        return opened;
    }

    // "sj" holds exactly these rows afterwards.
    void setBirths(const QList<QVariantList>& rows) {
        const store::KeepCurrentFile keep(store);
        store.select(QStringLiteral("sj"));
        for (int n = store.recordCount(); n >= 1; --n) {
            store.go(n);
            must(store.remove(), store);
        }
        must(store.pack(), store);
        for (const QVariantList& row : rows)
            must(store.append(row), store);
    }

    // Appends a birth record with these fields set and the rest empty.
    void addBirth(const QHash<QString, QVariant>& values) {
        const store::KeepCurrentFile keep(store);
        store.select(QStringLiteral("sj"));
        QVariantList row;
        for (const auto& field : store::birthRecordFields())
            row << values.value(field.name);
        must(store.append(row), store);
    }

    // Writes the named print settings straight into the file.
    bool setPrintSettings(const QVariantHash& fields) {
        const store::KeepCurrentFile keep(store);
        store.select(QStringLiteral("id"));
        store.first();
        QVariantList values(store.fieldCount());
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            for (int i = 1; i <= store.fieldCount(); ++i) {
                if (store.fieldName(i) == it.key())
                    values[i - 1] = it.value();
            }
        }
        return store.modify(values);
    }

    QVariant printSetting(const QString& field) {
        const store::KeepCurrentFile keep(store);
        store.select(QStringLiteral("id"));
        return store.read(field);
    }

    // The main window as log-in leaves it: the first birth record shown, the list, the
    // counter, the hint and the operator's pane.
    record::MainWindow& openWindow() {
        window = std::make_unique<record::MainWindow>(context);
        showAfterLogIn(*window, store);
        window->setStatusPane(1, QStringLiteral(" 操作员：") + context.globals.operatorName);
        return *window;
    }

    QList<QVariantList> rowsOf(const QString& alias) { return test::rowsOf(store, alias); }

    ScriptedPlatform platform;
    store::RecordStore store;
    app::Context context;
    std::unique_ptr<record::MainWindow> window;
    bool opened = false;

private:
    Desk(std::unique_ptr<TestEnv> env, const DeskSetup& setup) : Desk(env->dataRoot(), setup) {
        m_ownEnv = std::move(env);
    }

    DeskSetup m_setup;
};

}  // namespace test
