#pragma once

#include "app/Context.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QHash>
#include <QTest>

#include <memory>

// A working folder with freshly seeded data files and a context on a scripted platform.
struct Desk {
    test::TestEnv env;
    test::ScriptedPlatform platform;
    store::RecordStore records;
    app::Context context{records, platform, store::DataPaths(env.dataRoot())};

    Desk() {
        store::SeedOptions seed;
        seed.hashSecret = [](const QString& secret) { return QStringLiteral("h:") + secret; };
        seed.now = platform.now();
        QString error;
        if (!store::openDataFiles(records, context.paths, seed, &error))
            qFatal("%s", qPrintable(error));
        records.select(QStringLiteral("sj"));
        records.first();
        context.globals.queryDescription = QStringLiteral("全部记录");
    }

    // Appends a birth record to "sj" with these fields set and the rest empty.
    void addBirth(const QHash<QString, QVariant>& values) {
        const store::FieldList fields = store::birthRecordFields();
        QVariantList row;
        for (const auto& field : fields)
            row << values.value(field.name);
        const QString alias = records.currentAlias();
        records.select(QStringLiteral("sj"));
        if (!records.append(row))
            qFatal("%s", qPrintable(records.lastError()));
        records.select(alias);
    }
};
