#include "exchange/core/Restore.h"

#include "exchange/core/Package.h"
#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"
#include "store/core/RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace exchange {
namespace {

const char kDataNames[] = "sj|mr|bb|id|yh|sjback|cx|cx1|bbdyx";

// The fields a record file of that name must have; nothing for a file that is no record file.
std::optional<store::FieldList> fieldsOf(const QString& name) {
    if (name == QLatin1String("sj.qh") || name == QLatin1String("sjback.qh") ||
        name == QLatin1String("cx.qh") || name == QLatin1String("cx1.qh")) {
        return store::birthRecordFields();
    }
    if (name == QLatin1String("mr.qh"))
        return store::templateFields();
    if (name == QLatin1String("bb.qh"))
        return store::reportSettingsFields();
    if (name == QLatin1String("id.qh"))
        return store::printSettingsFields();
    if (name == QLatin1String("yh.qh"))
        return store::accountFields();
    return std::nullopt;
}

}  // namespace

bool isRestorableName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral(
            "^(?:(?:%1)\\.qh|(?:%1)\\.qh(?:-journal|-wal|-shm)?\\.bad-\\d{14}(?:-\\d+)?)$")
            .arg(QLatin1String(kDataNames)));
    return pattern.match(name).hasMatch();
}

bool isChangeLogName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^czrz\\.qh(?:\\.bad-\\d{14}(?:-\\d+)?)?$"));
    return pattern.match(name).hasMatch();
}

DataRestore::DataRestore(QString dataRoot) : m_root(std::move(dataRoot)) {}

DataRestore::~DataRestore() {
    finish();
}

QString DataRestore::prepare(const QString& packagePath, bool* unreadable) {
    *unreadable = false;
    m_work = store::makeReplacementFolder(m_root);
    if (m_work.isEmpty())
        return QStringLiteral("无法在数据目录中创建临时文件夹");
    // A backup of this program holds the data folder's own files and nothing else.
    const QString folder = QFileInfo(m_root).fileName();
    QString refused;
    QStringList staged;
    const QString error = stagePackage(
        packagePath, m_work + QStringLiteral("/in"),
        [&](const QString& path) {
            const QString name = path.section(QLatin1Char('/'), 1);
            if (path.section(QLatin1Char('/'), 0, 0) != folder)
                return EntryUse::Refuse;
            // The live change log stays: a package's log is older, and nothing may undo entries.
            if (isChangeLogName(name))
                return EntryUse::Skip;
            return isRestorableName(name) ? EntryUse::Write : EntryUse::Refuse;
        },
        true, &staged, &refused);
    if (!refused.isEmpty()) {
        return QStringLiteral("备份文件中的“%1”不是本程序的数据文件")
            .arg(QDir::toNativeSeparators(refused));
    }
    if (!error.isEmpty()) {
        *unreadable = true;
        return error;
    }
    const QString in = m_work + QStringLiteral("/in/") + folder;
    const QString fresh = m_work + QStringLiteral("/new");
    if (!staged.isEmpty() &&
        std::rename(QFile::encodeName(in).constData(), QFile::encodeName(fresh).constData()) != 0) {
        return QStringLiteral("无法写出文件夹“%1”").arg(fresh);
    }
    for (const QString& path : staged) {
        const QString name = path.section(QLatin1Char('/'), 1);
        if (const auto fields = fieldsOf(name)) {
            QString why;
            const QString file = fresh + QLatin1Char('/') + name;
            QString older;
            // A print-settings file from before the paper choice restores as it is.
            const bool olderPrintSettings =
                name == QLatin1String("id.qh") &&
                store::checkRecordFile(file, fields->mid(0, store::kPrintSettingsFieldsBeforePaper),
                                       &older);
            // Entries waiting in a packaged file belong to the log of the desk that wrote it;
            // the live log stays as it is.
            if ((!olderPrintSettings && !store::checkRecordFile(file, *fields, &why)) ||
                !store::LogStage::drop(file, &why)) {
                // The user knows the file by its name in the package, not by the work folder.
                return QStringLiteral("备份文件中的“%1”无法使用：").arg(name) +
                       why.replace(file, name);
            }
        }
        m_names << name;
    }
    return {};
}

QString DataRestore::stagedFile(const QString& name) const {
    return m_work + QStringLiteral("/new/") + name;
}

QStringList DataRestore::setAside(const std::function<bool(const QString&)>& elsewhere) {
    QStringList taken;
    for (const QString& name : std::as_const(m_names)) {
        if (elsewhere(name))
            taken << name;
    }
    m_names.removeIf(elsewhere);
    return taken;
}

QString DataRestore::commit() {
    QString error;
    if (!store::commitReplacement(m_root, m_work, m_names, &error))
        return error;
    return {};
}

bool DataRestore::undo() {
    return store::undoReplacement(m_root, m_work, m_names);
}

void DataRestore::finish() {
    if (!m_work.isEmpty())
        store::finishReplacement(m_work);
    m_work.clear();
}

}  // namespace exchange
