#pragma once

#include "store/core/RecordStore.h"

#include <QDateTime>
#include <QDir>
#include <QString>

#include <functional>

namespace store {

// Widths of the account secrets: an Argon2id hash string fits in 128 bytes.
inline constexpr int kSecretWidth = 128;
// What a user may type into any account field.
inline constexpr int kAccountTypedWidth = 8;

FieldList birthRecordFields();     // "sj", 48 fields
FieldList templateFields();        // "mr"
FieldList reportSettingsFields();  // "bb"
FieldList printSettingsFields();   // "id"
// The print-settings fields of files made before the paper choice: the first five.
inline constexpr int kPrintSettingsFieldsBeforePaper = 5;
FieldList accountFields();  // "yh"
// The indexes of "sj" that let a save find earlier registrations of the same child at once:
// certificate number, birth number, and mother's identity number with the birth time.
QList<QStringList> birthRecordIndexes();

// The tables the desks share when they work on one database server: the birth records, the
// template, the accounts and the register settings. Print settings and query results stay on
// each desk.
inline QStringList sharedAliases() {
    return {QStringLiteral("sj"), QStringLiteral("mr"), QStringLiteral("yh"), QStringLiteral("bb")};
}

// The 48 values of the demo record, with today's date as the issue date.
QVariantList demoRecord(const QDate& today);
QVariantList templateRow();
QVariantList reportSettingsRow();
QVariantList printSettingsRow();

// Paths of the data files below one data root (the folder "data").
class DataPaths {
public:
    explicit DataPaths(const QString& root = {}) : m_root(root) {}
    QString root() const { return m_root; }
    QString file(const QString& alias) const {
        return m_root + QLatin1Char('/') + alias + QStringLiteral(".qh");
    }
    QString sj() const { return file(QStringLiteral("sj")); }
    QString safetyCopy() const { return file(QStringLiteral("sjback")); }
    QString cx() const { return file(QStringLiteral("cx")); }
    QString cx1() const { return file(QStringLiteral("cx1")); }
    QString layout() const { return file(QStringLiteral("bbdyx")); }
    // The change log (an SQLite file, not a record file).
    QString log() const { return file(QStringLiteral("czrz")); }

private:
    QString m_root;
};

struct SeedOptions {
    // Turns a secret into what the account file stores (a hash).
    std::function<QString(const QString&)> hashSecret;
    // The initial password and hint answer of the two seeded accounts (stored hashed).
    QString initialPassword = QStringLiteral("pass");
    QDateTime now;  // names moved-aside files and gives the demo record's issue date
    // How the existing files are checked when opened: every page (Whole) unless the last use of
    // the folder ended normally, which checked the birth records whole as it ended.
    OpenCheck check = OpenCheck::Whole;
};

// Opens "sj", "mr", "bb", "id" and "yh" in that order, creating and seeding what is missing.
// Each new file is seeded whole under a temporary name and renamed into place, so a failure
// leaves no half-made file. A file that exists but does not open, and an account file that
// holds no account, is moved aside as <name>.bad-<yyyyMMddhhmmss>, never overwritten, and a
// notice says so; "sj" then comes back from the safety copy when there is one. Leaves "yh"
// current at its first record. Answers false only when a file could not be made at all.
bool openDataFiles(RecordStore& store, const DataPaths& paths, const SeedOptions& options,
                   QString* error, QStringList* notices = nullptr);

// The rows a new "sj", "mr", "bb", "id" or "yh" starts with (the accounts with their secrets
// hashed). False with the reason when the secrets cannot be hashed or the alias is none of these.
bool seedRows(const QString& alias, const SeedOptions& options, QList<QVariantList>* rows,
              QString* error);
// The fields of "sj", "mr", "bb", "id" or "yh"; empty for any other alias.
FieldList fieldsOf(const QString& alias);
// Opens these files of "mr", "bb", "id" and "yh" as openDataFiles does, each made and seeded when
// missing (and moved aside first when it does not open, or holds no account).
bool openOtherFiles(RecordStore& store, const DataPaths& paths, const SeedOptions& options,
                    const QStringList& aliases, QString* error, QStringList* notices = nullptr);

// Copies a file over another through a temporary file, so the target is never half-written.
bool copyFileAtomically(const QString& from, const QString& to);

}  // namespace store
