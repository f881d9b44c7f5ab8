#include "exchange/core/Workbook.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QTemporaryFile>

#include <minizip/zip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

// The library deflates every part of a workbook at zlib's default level when it closes the
// workbook, and offers no setting for it: at 100,000 records that is half of the export. Its
// calls into minizip land here first (a definition in the program comes before the shared
// library's) and go on to minizip with the fastest level, which writes the sheet in about a third
// of the time for a file a fifth larger. The parts are the same to any reader.
extern "C" int zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* info,
                                       const void* extraLocal, uInt extraLocalSize,
                                       const void* extraGlobal, uInt extraGlobalSize,
                                       const char* comment, int method, int level, int raw,
                                       int windowBits, int memLevel, int strategy,
                                       const char* password, uLong crcForCrypto,
                                       uLong versionMadeBy, uLong flagBase, int zip64) {
    using Open = decltype(&zipOpenNewFileInZip4_64);
    static const auto minizip = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    if (!minizip)
        return ZIP_INTERNALERROR;
    if (method == Z_DEFLATED && !raw)
        level = Z_BEST_SPEED;
    return minizip(file, filename, info, extraLocal, extraLocalSize, extraGlobal, extraGlobalSize,
                   comment, method, level, raw, windowBits, memLevel, strategy, password,
                   crcForCrypto, versionMadeBy, flagBase, zip64);
}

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

// The cells of a run of rows: made from the records on the reading thread, written into the
// sheet on the writing thread.
struct CellRun {
    enum class Kind : unsigned char { Text, Plain, Number, DateTime, Date };
    struct Cell {
        lxw_row_t row;
        lxw_col_t col;
        Kind kind;
        size_t text;        // Text, Plain: where the text starts in `texts`
        double number;      // Number
        lxw_datetime when;  // DateTime, Date
    };
    std::vector<Cell> cells;
    std::string texts;  // each text ends with a NUL

    void clear() {
        cells.clear();
        texts.clear();
    }
    void text(lxw_row_t row, lxw_col_t col, Kind kind, const char* data, size_t size) {
        cells.push_back({row, col, kind, texts.size(), 0, {}});
        texts.append(data, size);
        texts.push_back('\0');
    }
};

// Turns records into cells.
class CellMaker {
public:
    explicit CellMaker(const store::FieldList& fields) : m_fields(fields) {
        for (const auto& field : fields)
            m_dayField.push_back(field.name == QString::fromUtf8(kDayField));
    }

    void row(lxw_row_t row, const store::Record& record, CellRun* run) const {
        for (lxw_col_t c = 0; c < static_cast<lxw_col_t>(m_fields.size()); ++c)
            cell(row, c, record, static_cast<int>(c) + 1, run);
    }

private:
    void cell(lxw_row_t row, lxw_col_t col, const store::Record& record, int position,
              CellRun* run) const {
        using Kind = CellRun::Kind;
        switch (m_fields[col].kind) {
            case store::FieldKind::Text: {
                const QByteArrayView text = record.utf8(position);
                // An empty text is an empty cell.
                if (!text.isEmpty())
                    run->text(row, col, Kind::Text, text.data(), static_cast<size_t>(text.size()));
                return;
            }
            case store::FieldKind::DateTime:
                dateTime(row, col, record.dateAndTime(position), run);
                return;
            case store::FieldKind::YesNo: {
                const char* text = record.value(position).toBool() ? "是" : "否";
                run->text(row, col, Kind::Plain, text, std::strlen(text));
                return;
            }
            case store::FieldKind::Integer:
                run->cells.push_back(
                    {row, col, Kind::Number, 0, double(record.value(position).toInt()), {}});
                return;
        }
    }

    void dateTime(lxw_row_t row, lxw_col_t col, std::pair<QDate, QTime> value, CellRun* run) const {
        const auto [date, time] = value;
        if (!date.isValid() || (date == QDate(1899, 12, 30) && time == QTime(0, 0)))
            return;
        if (date.year() < 1900) {
            // Before the sheet's first day: kept whole as text in the program's form.
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year(),
                                        date.month(), date.day(), time.hour(), time.minute());
            run->text(row, col, CellRun::Kind::Text, text, static_cast<size_t>(n));
            return;
        }
        const bool day = m_dayField[col] && time == QTime(0, 0);
        run->cells.push_back({row,
                              col,
                              day ? CellRun::Kind::Date : CellRun::Kind::DateTime,
                              0,
                              0,
                              {date.year(), date.month(), date.day(), time.hour(), time.minute(),
                               double(time.second())}});
    }

    const store::FieldList& m_fields;
    std::vector<bool> m_dayField;
};

// Writes the header and the cells into the sheet.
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
    }

    lxw_error header(int total) {
        const auto columns = static_cast<lxw_col_t>(m_fields.size());
        for (lxw_col_t c = 0; c < columns; ++c) {
            const auto& field = m_fields[c];
            // Text columns carry the text format, so that a number typed in later stays text.
            lxw_format* format = field.kind == store::FieldKind::Text ? m_text : nullptr;
            if (const auto e = worksheet_set_column(m_sheet, c, c, widthOf(field), format))
                return e;
            const std::string name = field.name.toStdString();
            if (const auto e = worksheet_write_string(m_sheet, 0, c, name.c_str(), m_header))
                return e;
        }
        worksheet_freeze_panes(m_sheet, 1, 0);
        if (columns == 0)
            return LXW_NO_ERROR;
        return worksheet_autofilter(m_sheet, 0, 0, static_cast<lxw_row_t>(total), columns - 1);
    }

    lxw_error write(const CellRun& run) {
        for (const CellRun::Cell& cell : run.cells) {
            if (const auto e = write(cell, run.texts.data()))
                return e;
        }
        return LXW_NO_ERROR;
    }

private:
    lxw_error write(const CellRun::Cell& cell, const char* texts) {
        switch (cell.kind) {
            case CellRun::Kind::Text:
                return worksheet_write_string(m_sheet, cell.row, cell.col, texts + cell.text,
                                              m_text);
            case CellRun::Kind::Plain:
                return worksheet_write_string(m_sheet, cell.row, cell.col, texts + cell.text,
                                              nullptr);
            case CellRun::Kind::Number:
                return worksheet_write_number(m_sheet, cell.row, cell.col, cell.number, nullptr);
            case CellRun::Kind::DateTime:
            case CellRun::Kind::Date: {
                lxw_datetime when = cell.when;
                return worksheet_write_datetime(
                    m_sheet, cell.row, cell.col, &when,
                    cell.kind == CellRun::Kind::Date ? m_date : m_dateTime);
            }
        }
        return LXW_NO_ERROR;
    }

    lxw_worksheet* m_sheet;
    const store::FieldList& m_fields;
    lxw_format* m_header = nullptr;
    lxw_format* m_text = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_format* m_date = nullptr;
};

// Runs of cells handed from the reading thread to the writing thread, a few at a time so that
// memory stays bounded; runs written are handed back to be filled again.
class RunQueue {
public:
    // A run to fill, or null once the writer has stopped.
    std::unique_ptr<CellRun> empty() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || !m_free.empty() || m_made < kRuns; });
        if (m_stopped)
            return nullptr;
        if (m_free.empty()) {
            ++m_made;
            return std::make_unique<CellRun>();
        }
        auto run = std::move(m_free.back());
        m_free.pop_back();
        run->clear();
        return run;
    }
    void fill(std::unique_ptr<CellRun> run) {
        std::lock_guard lock(m_mutex);
        m_full.push_back(std::move(run));
        m_changed.notify_all();
    }
    // No more runs come.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    // The next run to write, or null when there are no more.
    std::unique_ptr<CellRun> full() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished || !m_full.empty(); });
        if (m_full.empty())
            return nullptr;
        auto run = std::move(m_full.front());
        m_full.pop_front();
        return run;
    }
    void written(std::unique_ptr<CellRun> run) {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(run));
        m_changed.notify_all();
    }
    // The writer failed: the reader stops filling.
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    static constexpr int kRuns = 4;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<CellRun>> m_full;
    std::vector<std::unique_ptr<CellRun>> m_free;
    int m_made = 0;
    bool m_finished = false;
    bool m_stopped = false;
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

    // The records are read and turned into cells here while another thread writes the cells
    // into the sheet: the library's writing is most of the time, and it overlaps the reading.
    RunQueue queue;
    lxw_error failed = LXW_NO_ERROR;
    std::thread writing([&] {
        while (auto run = queue.full()) {
            if (!failed && (failed = writer.write(*run)))
                queue.stop();
            queue.written(std::move(run));
        }
    });
    constexpr size_t kRunRows = 256;
    const CellMaker maker(fields);
    std::unique_ptr<CellRun> run;
    size_t rows = 0;
    QString scanError;
    const bool scanned = source->scan(
        [&](int number, const store::Record& record) {
            if (!run && !(run = queue.empty()))
                return false;
            maker.row(static_cast<lxw_row_t>(number), record, run.get());
            if (++rows == kRunRows) {
                queue.fill(std::move(run));
                rows = 0;
            }
            if (progress)
                progress(number, total);
            return true;
        },
        &scanError);
    if (run)
        queue.fill(std::move(run));
    queue.finish();
    writing.join();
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
