#pragma once

#include "accounts/core/Secrets.h"
#include "app/Context.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Records.h"
#include "support/ScriptedPlatform.h"

#include <QDir>
#include <QHash>
#include <QMetaType>
#include <QTest>

namespace accounts_test {

// One account as a test writes it: secrets in clear, hashed on the way in unless the account
// comes from an account file older than hashing.
struct Account {
    QString name;
    QString password;
    QString question;
    QString answer;
    QString type;
    bool clear = false;
};
using Accounts = QList<Account>;

inline const QString kAdmin = QStringLiteral("管理员");
inline const QString kOrdinary = QStringLiteral("普通用户");

// Hashing is slow on purpose; a test program hashes each secret once.
inline QString hashOnce(const QString& secret) {
    static QHash<QString, QString> hashes;
    if (secret.isEmpty())
        return {};
    auto it = hashes.find(secret);
    if (it == hashes.end())
        it = hashes.insert(secret, accounts::hashSecret(secret));
    return *it;
}

// A freshly seeded data folder, the scripted platform and the context, for one test.
class Desk {
public:
    explicit Desk(const QString& dataRoot) : context(store, platform, store::DataPaths(dataRoot)) {
        QDir(dataRoot).removeRecursively();
        reopen();
        context.globals.queryDescription = QStringLiteral("全部记录");
    }

    // Closes every file and opens them again, as the next start does.
    void reopen() {
        store.closeAll();
        store::SeedOptions seed;
        seed.hashSecret = hashOnce;
        seed.now = platform.now();
        QString error;
        opened = store::openDataFiles(store, context.paths, seed, &error);
        if (!opened)
            qWarning() << error;
    }

    // Replaces every account; "yh" is left current at its first record.
    bool setAccounts(const Accounts& accounts) {
        store.select(QStringLiteral("yh"));
        for (int n = 1; n <= store.recordCount(); ++n) {
            store.go(n);
            if (!store.remove())
                return false;
        }
        if (!store.pack())
            return false;
        for (const Account& a : accounts) {
            const QString password = a.clear ? a.password : hashOnce(a.password);
            const QString answer = a.clear ? a.answer : hashOnce(a.answer);
            if (!store.append({a.name, password, a.question, answer, a.type}))
                return false;
        }
        store.first();
        return true;
    }

    // The stored account rows, field by field.
    QList<QStringList> rows() const {
        QList<QStringList> out;
        for (const QVariantList& row :
             test::rowsOf(const_cast<store::RecordStore&>(store), QStringLiteral("yh"))) {
            QStringList texts;
            for (const QVariant& value : row)
                texts << value.toString();
            out << texts;
        }
        return out;
    }

    test::ScriptedPlatform platform;
    store::RecordStore store;
    app::Context context;
    bool opened = false;
};

// Types a text key by key, as a keyboard (or an input method) delivers it; QTest::keyClicks
// knows only ASCII.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

template <typename T>
T* child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromUtf8(name));
    if (!found)
        qWarning() << "no control" << name;
    return found;
}

}  // namespace accounts_test

Q_DECLARE_METATYPE(accounts_test::Accounts)
