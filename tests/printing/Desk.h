/*
 * Builds a throwaway data folder for print tests and opens a record store on it, with a scripted
 * platform in place of the real one. The store and platform then feed the context that printing
 * code receives. The two settings helpers borrow the store's single current alias, so each selects
 * "id" for its work and selects another alias again before returning.
 */
#pragma once

#include "app/Context.h"
#include "printing/core/RecordingSink.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/ScriptedPlatform.h"

#include <QDir>
#include <QtTest>

#include <memory>

// Hands the job's writes on to a sink the test keeps.
class ForwardingSink : public printing::PrintSink {
public:
    explicit ForwardingSink(printing::RecordingSink& target) : m_target(target) {}
    void setTitle(const QString& title) override { m_target.setTitle(title); }
    bool start(const printing::JobStart& start) override { return m_target.start(start); }
    void setMode(int mode) override { m_target.setMode(mode); }
    void setTextSize(int points) override { m_target.setTextSize(points); }
    void write(int x, int y, const QStringList& values) override { m_target.write(x, y, values); }
    bool end() override { return m_target.end(); }

private:
    printing::RecordingSink& m_target;
};

// A fresh data folder with the five seeded files, "sj" current at its first record.
struct Desk {
    explicit Desk(const QString& dataRoot)
        : context(records, platform, store::DataPaths(dataRoot)) {
        // Old files must go before openDataFiles runs, or a previous run's records would carry
        // over into this one.
        QDir(dataRoot).removeRecursively();
        store::SeedOptions seed;
        // The identity function keeps seeded secrets as plain text, so no real hashing is
        // involved.
        seed.hashSecret = [](const QString& s) { return s; };
        seed.now = platform.now();
        QString error;
        ok = store::openDataFiles(records, context.paths, seed, &error);
        if (!ok)
            qWarning() << error;
        records.select(QStringLiteral("sj"));
        records.first();
    }

    // Writes the named print settings straight into the file, leaving "sj" current.
    bool setPrintSettings(const QVariantHash& fields) {
        records.select(QStringLiteral("id"));
        records.first();
        // Field numbers start at 1 and list indexes at 0, hence i - 1 below. Fields not named stay
        // invalid variants; a name matching no field has no effect.
        QVariantList values(records.fieldCount());
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            for (int i = 1; i <= records.fieldCount(); ++i) {
                if (records.fieldName(i) == it.key())
                    values[i - 1] = it.value();
            }
        }
        const bool done = records.modify(values);
        records.select(QStringLiteral("sj"));
        return done;
    }

    QVariant printSetting(const QString& field) {
        const QString was = records.currentAlias();
        records.select(QStringLiteral("id"));
        const QVariant value = records.read(field);
        records.select(was);
        return value;
    }

    // Members are initialised in this order, so records and platform must stay above context,
    // whose constructor takes both.
    store::RecordStore records;
    test::ScriptedPlatform platform;
    app::Context context;
    bool ok = false;
};
