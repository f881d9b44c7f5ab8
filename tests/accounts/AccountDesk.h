#pragma once

#include "accounts/core/Secrets.h"
#include "support/Desk.h"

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

// The shared desk with hashed seeded secrets, and the account file written as a test wants it.
struct Desk : test::Desk {
    // As the start leaves it for the log-in window: "yh" current at its first record.
    explicit Desk(const QString& dataRoot) : test::Desk(dataRoot, {{}, {}, hashOnce, {}, true}) {
        leaveAccountsCurrent();
    }

    void reopen() {
        test::Desk::reopen();
        leaveAccountsCurrent();
    }

    void leaveAccountsCurrent() {
        store.select(QStringLiteral("yh"));
        store.first();
    }

    // Replaces every account; "yh" is left current at its first record.
    bool setAccounts(const Accounts& accounts) {
        store.select(QStringLiteral("yh"));
        for (int n = store.recordCount(); n >= 1; --n) {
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
