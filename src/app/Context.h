#pragma once

#include "store/core/DataFiles.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace store {
class RecordStore;
}
namespace store::server {
class PgConnection;
}
namespace ui {
class Platform;
}

namespace app {

// The record form's edit mode: idle (""), adding ("新增") or modifying ("修改").
enum class EditMode { Idle, Adding, Modifying };

// The mode's name as the desk's users know it.
inline QString editModeText(EditMode mode) {
    switch (mode) {
        case EditMode::Adding:
            return QStringLiteral("新增");
        case EditMode::Modifying:
            return QStringLiteral("修改");
        case EditMode::Idle:
            break;
    }
    return {};
}

// State shared by every window for the life of the process.
struct Globals {
    EditMode editMode = EditMode::Idle;
    int rememberedRecord = 0;   // record number of "sj" to go back to
    QString operatorName;       // 用户名 of the logged-in account
    QString userType;           // "管理员" or "普通用户"
    QString queryDescription;   // "全部记录" or the last query's description
    QString editedAccountType;  // "管理员" while an administrator is being changed, else ""
    int exportFileType = 0;     // filter of the last spreadsheet export: 0 .xls, 1 .xlsx
};

// Commands that a feature folder provides and the main window starts. Feature folders never
// call each other; the program's start wires their commands in here by these names.
namespace command {
inline constexpr const char* print = "print";                            // 打印
inline constexpr const char* certificatePreview = "certificatePreview";  // 预览
inline constexpr const char* registerPreview = "registerPreview";        // 报表打印预览
inline constexpr const char* query = "query";                            // 查询
inline constexpr const char* reportSettings = "reportSettings";  // 报表设置, 报表 > 参数设置
inline constexpr const char* users = "users";                    // 用户设置
inline constexpr const char* printPosition = "printPosition";  // 定位设置
inline constexpr const char* backup = "backup";                // 数据备份
inline constexpr const char* restore = "restore";              // 数据恢复
inline constexpr const char* merge = "merge";                  // 数据合并
inline constexpr const char* exportSheet = "exportSheet";      // 数据库导出为EXCL
}  // namespace command

// Everything a window needs: the record store, the platform seam, the data paths and the globals.
class Context {
public:
    Context(store::RecordStore& store, ui::Platform& platform, store::DataPaths paths)
        : store(store), platform(platform), paths(std::move(paths)) {}

    store::RecordStore& store;
    ui::Platform& platform;
    const store::DataPaths paths;
    Globals globals;
    // The database server the desks share; null when the records are this desk's own files.
    std::shared_ptr<store::server::PgConnection> server;
    // The server as users may see it (host, port, database; never a secret); empty when local.
    QString serverName;

    void setCommand(const QString& name, std::function<void()> run) {
        m_commands[name] = std::move(run);
    }
    bool hasCommand(const QString& name) const { return m_commands.contains(name); }
    // Runs a wired command; false when no feature provides it yet.
    bool runCommand(const QString& name) const {
        const auto it = m_commands.constFind(name);
        if (it == m_commands.constEnd())
            return false;
        (*it)();
        return true;
    }

private:
    QHash<QString, std::function<void()>> m_commands;
};

}  // namespace app
