#include "exchange/core/Workbook.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace exchange {
namespace {

// The most rows one sheet holds.
constexpr int kMaxRows = 1048576;
constexpr double kMaxColumnWidth = 50;
// Room for the autofilter's drop-down button beside a header.
constexpr double kHeaderPadding = 3;

const char kDateTimeFormat[] = "yyyy\"年\"m\"月\"d\"日\" hh:mm";
const char kDateFormat[] = "yyyy\"年\"m\"月\"d\"日\"";
// A date-time field that is a day: its time shows only when it is not midnight.
const char kDayField[] = "签发日期";

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

QString libraryError(lxw_error code) {
    return QStringLiteral("写出失败：") + QString::fromUtf8(lxw_strerror(code));
}

double widthOf(const store::FieldDef& field) {
    const double header = store::gbkLength(field.name) + kHeaderPadding;
    switch (field.kind) {
        case store::FieldKind::Text:
            return std::min(kMaxColumnWidth, std::max(header, double(field.width)));
        case store::FieldKind::DateTime:
            // "2024年12月31日 23:59"
            return std::max(header, 20.0);
        case store::FieldKind::YesNo:
        case store::FieldKind::Integer:
            return header;
    }
    return header;
}

class SheetWriter {
public:
    SheetWriter(lxw_workbook* book, lxw_worksheet* sheet, const store::FieldList& fields)
        : m_sheet(sheet), m_fields(fields) {
        m_header = workbook_add_format(book);
        format_set_bold(m_header);
        m_text = workbook_add_format(book);
        format_set_num_format(m_text, "@");
        m_dateTime = workbook_add_format(book);
        format_set_num_format(m_dateTime, kDateTimeFormat);
        m_date = workbook_add_format(book);
        format_set_num_format(m_date, kDateFormat);
        for (const auto& field : fields)
            m_dayField.push_back(field.name == QString::fromUtf8(kDayField));
    }

    lxw_error header(int total) {
        const auto columns = static_cast<lxw_col_t>(m_fields.size());
        for (lxw_col_t c = 0; c < columns; ++c) {
            const auto& field = m_fields[c];
            // Text columns carry the text format, so that a number typed in later stays text.
            lxw_format* format = field.kind == store::FieldKind::Text ? m_text : nullptr;
            if (const auto e = worksheet_set_column(m_sheet, c, c, widthOf(field), format))
                return e;
            m_buffer = field.name.toStdString();
            if (const auto e = worksheet_write_string(m_sheet, 0, c, m_buffer.c_str(), m_header))
                return e;
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
        if (columns == 0)
            return LXW_NO_ERROR;
        return worksheet_autofilter(m_sheet, 0, 0, static_cast<lxw_row_t>(total), columns - 1);
    }

    lxw_error row(lxw_row_t row, const store::Record& record) {
        for (lxw_col_t c = 0; c < static_cast<lxw_col_t>(m_fields.size()); ++c) {
            if (const auto e = cell(row, c, record, static_cast<int>(c) + 1))
                return e;
        }
        return LXW_NO_ERROR;
    }

private:
    lxw_error cell(lxw_row_t row, lxw_col_t col, const store::Record& record, int position) {
        switch (m_fields[col].kind) {
            case store::FieldKind::Text: {
                const QByteArrayView text = record.utf8(position);
                // An empty text is an empty cell.
                if (text.isEmpty())
                    return LXW_NO_ERROR;
                m_buffer.assign(text.data(), static_cast<size_t>(text.size()));
                return worksheet_write_string(m_sheet, row, col, m_buffer.c_str(), m_text);
            }
            case store::FieldKind::DateTime:
                return dateTime(row, col, record.dateAndTime(position));
            case store::FieldKind::YesNo:
                return worksheet_write_string(
                    m_sheet, row, col, record.value(position).toBool() ? "是" : "否", nullptr);
            case store::FieldKind::Integer:
                return worksheet_write_number(m_sheet, row, col, record.value(position).toInt(),
                                              nullptr);
        }
        return LXW_NO_ERROR;
    }

    lxw_error dateTime(lxw_row_t row, lxw_col_t col, std::pair<QDate, QTime> value) {
        const auto [date, time] = value;
        if (!date.isValid() || (date == QDate(1899, 12, 30) && time == QTime(0, 0)))
            return LXW_NO_ERROR;
        if (date.year() < 1900) {
            // Before the sheet's first day: kept whole as text in the program's form.
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year(), date.month(),
                          date.day(), time.hour(), time.minute());
            return worksheet_write_string(m_sheet, row, col, text, m_text);
        }
        lxw_datetime when{date.year(), date.month(),  date.day(),
                          time.hour(), time.minute(), double(time.second())};
        const bool day = m_dayField[col] && time == QTime(0, 0);
        return worksheet_write_datetime(m_sheet, row, col, &when, day ? m_date : m_dateTime);
    }

    lxw_worksheet* m_sheet;
    const store::FieldList& m_fields;
    std::vector<bool> m_dayField;
    lxw_format* m_header = nullptr;
    lxw_format* m_text = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_format* m_date = nullptr;
    std::string m_buffer;
};

// The library writes to a file by name: its file is copied into `out` when complete.
bool copyInto(const QString& path, QIODevice& out, QString* error) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("读取临时文件失败：") + in.errorString();
        return false;
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) {
            *error = QStringLiteral("读取临时文件失败：") + in.errorString();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(chunk.constData(), n) != n) {
            *error = QStringLiteral("写出失败：") + out.errorString();
            return false;
        }
    }
    if (auto* file = qobject_cast<QFileDevice*>(&out); file && !file->flush()) {
        *error = QStringLiteral("写出失败：") + file->errorString();
        return false;
    }
    return true;
}

}  // namespace

bool WriteWorkbook(const QString& sourcePath, QIODevice& out, const ExportProgress& progress,
                   QString* error) {
    auto source = store::RecordFile::open(sourcePath, error);
    if (!source)
        return false;
    const int total = source->recordCount();
    if (total >= kMaxRows) {
        *error = QStringLiteral("记录数超过工作表的行数上限");
        return false;
    }
    // Private to this user (0600) and removed on return, whatever happens.
    QTemporaryFile zip(QDir::tempPath() + QStringLiteral("/birthdesk-XXXXXX.xlsx"));
    if (!zip.open()) {
        *error = QStringLiteral("无法创建临时文件：") + zip.errorString();
        return false;
    }
    zip.close();
    const QByteArray zipName = QFile::encodeName(zip.fileName());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    WorkbookPtr book(workbook_new_opt(zipName.constData(), &options));
    lxw_worksheet* sheet = book ? workbook_add_worksheet(book.get(), "出生记录") : nullptr;
    if (!sheet) {
        *error = QStringLiteral("无法创建工作簿");
        return false;
    }
    const auto& fields = source->schema().fields;
    SheetWriter writer(book.get(), sheet, fields);
    if (const auto e = writer.header(total)) {
        *error = libraryError(e);
        return false;
    }
    if (progress)
        progress(0, total);

    lxw_error failed = LXW_NO_ERROR;
    QString scanError;
    const bool scanned = source->scan(
        [&](int number, const store::Record& record) {
            failed = writer.row(static_cast<lxw_row_t>(number), record);
            if (failed)
                return false;
            if (progress)
                progress(number, total);
            return true;
        },
        &scanError);
    if (failed) {
        *error = libraryError(failed);
        return false;
    }
    if (!scanned) {
        *error = scanError;
        return false;
    }
    if (const auto e = workbook_close(book.release())) {
        *error = libraryError(e);
        return false;
    }
    return copyInto(zip.fileName(), out, error);
}

}  // namespace exchange
