/*
 * Turns a record file into an HTML table that a spreadsheet program opens, in GBK with CR LF line
 * ends. WriteSpreadsheet drives it: fixed page head, a row of field names, a row per record, fixed
 * tail, then a flush where the device is a file. Each cell is first built as escaped UTF-8 in a
 * small buffer, then converted and appended to the row buffer, which goes to the device as a
 * whole. Both buffers and the encoder are shared by all rows of an export. cellText gives the same
 * cell forms for a single QVariant through the same append helpers.
 */
#include "exchange/core/Spreadsheet.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <QFileDevice>
#include <QIODevice>

#include <iconv.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace exchange {
namespace {

// The head of the page, exactly as the spreadsheet program writes it (full-width quotation
// marks and the one-hyphen "<!-table" included: files made earlier look the same).
const char* const kHead[] = {
    "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"",
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"",
    "xmlns:u1=\"“urn:schemas-microsoft-com:office:office”\"",
    "xmlns:u2=\"“urn:schemas-microsoft-com:office:excel”\"",
    "xmlns=\"http://www.w3.org/TR/REC-html40\">",
    "",
    "<head>",
    "<meta http-equiv=Content-Type content=\"text/html; charset=GB2312\">",
    "<meta name=ProgId content=Excel.Sheet>",
    "<meta name=Generator content=\"Microsoft Excel 9\">",
    "<link rel=File-List href=\"./4.files/filelist.xml\">",
    "<link rel=Edit-Time-Data href=\"./4.files/editdata.mso\">",
    "<link rel=OLE-Object-Data href=\"./4.files/oledata.mso\">",
    "<!--[if gte mso 9]><xml>",
    " <o:DocumentProperties>",
    "  <o:LastAuthor>zk</o:LastAuthor>",
    "  <o:LastSaved>2002-09-15T15:52:28Z</o:LastSaved>",
    "  <o:Version>9.2812</o:Version>",
    " </o:DocumentProperties>",
    "</xml><![endif]-->",
    "<style>",
    "<!--",
    "<!-table",
    " {mso-displayed-decimal-separator:“\\.”;",
    " mso-displayed-thousand-separator:“\\,”;}",
    "table",
    " {mso-displayed-decimal-separator:\"\\.\";",
    " mso-displayed-thousand-separator:\"\\,\";}",
    "@page",
    " {margin:1.0in .75in 1.0in .75in;",
    " mso-header-margin:.5in;",
    " mso-footer-margin:.5in;}",
    "tr",
    " {mso-height-source:auto;",
    " mso-ruby-visibility:none;}",
    "col",
    " {mso-width-source:auto;",
    " mso-ruby-visibility:none;}",
    "br",
    " {mso-data-placement:same-cell;}",
    ".style0",
    " {mso-number-format:General;",
    " text-align:general;",
    " vertical-align:bottom;",
    " white-space:nowrap;",
    " mso-rotate:0;",
    " mso-background-source:auto;",
    " mso-pattern:auto;",
    " color:windowtext;",
    " font-size:12.0pt;",
    " font-weight:400;",
    " font-style:normal;",
    " text-decoration:none;",
    " font-family:宋体;",
    " mso-generic-font-family:auto;",
    " mso-font-charset:134;",
    " border:none;",
    " mso-protection:locked visible;",
    " mso-style-name:常规;",
    " mso-style-id:0;}",
    "td",
    " {mso-style-parent:style0;",
    " padding-top:1px;",
    " padding-right:1px;",
    " padding-left:1px;",
    " mso-ignore:padding;",
    " color:windowtext;",
    " font-size:12.0pt;",
    " font-weight:400;",
    " font-style:normal;",
    " text-decoration:none;",
    " font-family:宋体;",
    " mso-generic-font-family:auto;",
    " mso-font-charset:134;",
    " mso-number-format:General;",
    " text-align:general;",
    " vertical-align:bottom;",
    " border:none;",
    " mso-background-source:auto;",
    " mso-pattern:auto;",
    " mso-protection:locked visible;",
    " white-space:nowrap;",
    " mso-rotate:0;}",
    "ruby",
    " {ruby-align:left;}",
    "rt",
    " {color:windowtext;",
    " font-size:9.0pt;",
    " font-weight:400;",
    " font-style:normal;",
    " text-decoration:none;",
    " font-family:宋体;",
    " mso-generic-font-family:auto;",
    " mso-font-charset:134;",
    " mso-char-type:none;",
    " display:none;}",
    "-->",
    "</style>",
    "<!--[if gte mso 9]><xml>",
    " <x:ExcelWorkbook>",
    "  <x:ExcelWorksheets>",
    "   <x:ExcelWorksheet>",
    "    <x:Name>Sheet1</x:Name>",
    "    <x:WorksheetOptions>",
    "     <x:DefaultRowHeight>285</x:DefaultRowHeight>",
    "     <x:Selected/>",
    "     <x:ProtectContents>False</x:ProtectContents>",
    "     <x:ProtectObjects>False</x:ProtectObjects>",
    "     <x:ProtectScenarios>False</x:ProtectScenarios>",
    "    </x:WorksheetOptions>",
    "   </x:ExcelWorksheet>",
    "   <x:ExcelWorksheet>",
    "    <x:Name>Sheet2</x:Name>",
    "    <x:WorksheetOptions>",
    "     <x:DefaultRowHeight>285</x:DefaultRowHeight>",
    "     <x:ProtectContents>False</x:ProtectContents>",
    "     <x:ProtectObjects>False</x:ProtectObjects>",
    "     <x:ProtectScenarios>False</x:ProtectScenarios>",
    "    </x:WorksheetOptions>",
    "   </x:ExcelWorksheet>",
    "   <x:ExcelWorksheet>",
    "    <x:Name>Sheet3</x:Name>",
    "    <x:WorksheetOptions>",
    "     <x:DefaultRowHeight>285</x:DefaultRowHeight>",
    "     <x:ProtectContents>False</x:ProtectContents>",
    "     <x:ProtectObjects>False</x:ProtectObjects>",
    "     <x:ProtectScenarios>False</x:ProtectScenarios>",
    "    </x:WorksheetOptions>",
    "   </x:ExcelWorksheet>",
    "  </x:ExcelWorksheets>",
    "  <x:WindowHeight>9030</x:WindowHeight>",
    "  <x:WindowWidth>14985</x:WindowWidth>",
    "  <x:WindowTopX>120</x:WindowTopX>",
    "  <x:WindowTopY>30</x:WindowTopY>",
    "  <x:ProtectStructure>False</x:ProtectStructure>",
    "  <x:ProtectWindows>False</x:ProtectWindows>",
    " </x:ExcelWorkbook>",
    "</xml><![endif]--><!--[if gte mso 9]><xml>",
    " <u1:DocumentProperties>",
    "  <u1:Author>zk</u1:Author>",
    "  <u1:LastAuthor>zk</u1:LastAuthor>",
    "  <u1:Created>2002-09-15T13:04:16Z</u1:Created>",
    "  <u1:LastSaved>2002-09-15T13:17:58Z</u1:LastSaved>",
    "  <u1:Company>DOZ</u1:Company>",
    "  <u1:Version>9.2812</u1:Version>",
    " </u1:DocumentProperties>",
    "</xml><![endif]--><!--[if gte mso 9]><xml>",
    " <u1:OfficeDocumentSettings>",
    "  <u1:DownloadComponents/>",
    "  <u1:LocationOfComponents HRef=\"“file:///G:/msowc.cab”\"/>",
    " </u1:OfficeDocumentSettings>",
    "</xml><![endif]--><!--[if gte mso 9]><xml>",
    " <u2:ExcelWorkbook>",
    "  <u2:ExcelWorksheets>",
    "   <u2:ExcelWorksheet>",
    "    <u2:Name>Sheet1</u2:Name>",
    "    <u2:WorksheetOptions>",
    "     <u2:DefaultRowHeight>345</u2:DefaultRowHeight>",
    "     <u2:Selected/>",
    "     <u2:ProtectContents>False</u2:ProtectContents>",
    "     <u2:ProtectObjects>False</u2:ProtectObjects>",
    "     <u2:ProtectScenarios>False</u2:ProtectScenarios>",
    "    </u2:WorksheetOptions>",
    "   </u2:ExcelWorksheet>",
    "   <u2:ExcelWorksheet>",
    "    <u2:Name>Sheet2</u2:Name>",
    "    <u2:WorksheetOptions>",
    "     <u2:DefaultRowHeight>285</u2:DefaultRowHeight>",
    "     <u2:ProtectContents>False</u2:ProtectContents>",
    "     <u2:ProtectObjects>False</u2:ProtectObjects>",
    "     <u2:ProtectScenarios>False</u2:ProtectScenarios>",
    "    </u2:WorksheetOptions>",
    "   </u2:ExcelWorksheet>",
    "   <u2:ExcelWorksheet>",
    "    <u2:Name>Sheet3</u2:Name>",
    "    <u2:WorksheetOptions>",
    "     <u2:DefaultRowHeight>285</u2:DefaultRowHeight>",
    "     <u2:Panes>",
    "      <u2:Pane>",
    "       <u2:Number>3</u2:Number>",
    "       <u2:ActiveRow>26</u2:ActiveRow>",
    "       <u2:ActiveCol>2</u2:ActiveCol>",
    "      </u2:Pane>",
    "     </u2:Panes>",
    "     <u2:ProtectContents>False</u2:ProtectContents>",
    "     <u2:ProtectObjects>False</u2:ProtectObjects>",
    "     <u2:ProtectScenarios>False</u2:ProtectScenarios>",
    "    </u2:WorksheetOptions>",
    "   </u2:ExcelWorksheet>",
    "  </u2:ExcelWorksheets>",
    "  <u2:WindowHeight>9255</u2:WindowHeight>",
    "  <u2:WindowWidth>14985</u2:WindowWidth>",
    "  <u2:WindowTopX>120</u2:WindowTopX>",
    "  <u2:WindowTopY>60</u2:WindowTopY>",
    "  <u2:ProtectStructure>False</u2:ProtectStructure>",
    "  <u2:ProtectWindows>False</u2:ProtectWindows>",
    " </u2:ExcelWorkbook>",
    "</xml><![endif]-->",
    "</head>",
    "",
    "<body link=blue vlink=purple>",
    "",
    "<table x:str border=0 cellpadding=0 cellspacing=0 width=360 style='border-collapse:",
    " collapse;table-layout:fixed;width:270pt' u2:str>",
    " <col width=72 span=5 style='width:54pt'>",
};

// The row and its first cell both state the height; the later cells leave it out and drop their
// left border.
const char kRowStart[] = "<tr height=19 style='mso-height-source:userset;height:14.25pt'>";
const char kFirstCell[] = "<td height=19 class=xl24 width=72 style='height:14.25pt;width:54pt'>";
const char kCell[] = "<td class=xl24 width=72 style='border-left:none;width:54pt'>";
const char kCellEnd[] = "</td>";
const char kRowEnd[] = "</tr>";
// The empty strings become blank lines in the page, as they do in the head.
const char* const kTail[] = {"</table>", "", "</body>", "", "</html>"};

// Joins and converts the head on the first call and keeps the bytes for the rest of the process,
// so later exports reuse them.
const QByteArray& headBytes() {
    static const QByteArray head = [] {
        QString text;
        for (const char* line : kHead) {
            text += QString::fromUtf8(line) + QStringLiteral("\r\n");
        }
        // A head that does not convert becomes an empty array, which WriteSpreadsheet takes as a
        // failure before it writes anything.
        return store::toGbk(text).value_or(QByteArray());
    }();
    return head;
}

// UTF-8 to GBK, one cell text at a time. The markup and most values are ASCII, the same
// bytes in both, and go through untouched; only texts with other characters meet iconv.
class GbkEncoder {
public:
    // iconv_open reports failure with the value -1 cast to its handle type, not with null, so the
    // destructor and append() compare against that.
    GbkEncoder() : m_cd(iconv_open("GBK", "UTF-8")) {}
    ~GbkEncoder() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    // The encoder owns its descriptor; a copy would close the same one a second time.
    GbkEncoder(const GbkEncoder&) = delete;
    GbkEncoder& operator=(const GbkEncoder&) = delete;

    // Appends the GBK form of `utf8` to `gbk`; false for text that has no GBK form.
    bool append(QByteArrayView utf8, QByteArray* gbk) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x80
        // without the cast. An empty text counts as ASCII and appends nothing.
        const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            gbk->append(utf8);
            return true;
        }
        // Without a converter ASCII texts still go through above; the others fail here.
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return false;
        // A call with null buffers puts the descriptor back into its initial state, so that
        // nothing left from an earlier text, a failed one included, affects this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // GBK never takes more bytes than UTF-8 for the same text.
        const qsizetype start = gbk->size();
        // Makes room for the longest possible result so that iconv can write straight into the
        // row. The output pointer is taken after this call because growing may move the buffer.
        gbk->resize(start + utf8.size());
        // iconv wants a pointer to non-const input although it does not change the bytes.
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = static_cast<size_t>(utf8.size());
        char* out = gbk->data() + start;
        size_t outLeft = static_cast<size_t>(utf8.size());
        // Only -1 is an error, such as a character without a GBK form or a broken UTF-8 sequence.
        const bool ok = iconv(m_cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
        // Cuts off the room that was not used. For "是", 3 bytes in UTF-8 and 2 in GBK, the buffer
        // grows by 3, outLeft ends at 1 and one byte is taken back. After a failure the part
        // converted so far stays in the buffer, so the caller must not use it.
        gbk->resize(gbk->size() - static_cast<qsizetype>(outLeft));
        return ok;
    }

private:
    iconv_t m_cd;
};

// Copies plain text in runs and puts an entity in place of each special character. For a<b the run
// "a" and "&lt;" are appended at the "<", the next run starts at "b", and the last character
// flushes it. Scanning bytes is enough, since in UTF-8 the bytes of a non-ASCII character are all
// 0x80 or higher and cannot look like one of the four.
void appendEscaped(QByteArray* cell, QByteArrayView text) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (const char* run = p; p < end; ++p) {
        const char* entity = nullptr;
        switch (*p) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                // A run is normally copied when a special character ends it; at the last byte
                // there is none to come, so the rest is copied here. A text that ends in a special
                // character has no rest.
                if (p + 1 == end)
                    cell->append(run, end - run);
                continue;
        }
        cell->append(run, p - run).append(entity);
        run = p + 1;
    }
}

// The date-time form; the empty date-time gives an empty cell.
void appendDateTime(QByteArray* cell, QDate date, QTime time) {
    // 1899-12-30 00:00 is the zero point of OLE dates and stands for "no date". The same day with
    // another time is still written.
    if (!date.isValid() || (date == QDate(1899, 12, 30) && time == QTime(0, 0)))
        return;
    // A four-digit year gives 16 characters, as in "2002-09-15 15:52"; seconds are dropped. Even
    // the widest int year fits in 32 bytes, so n is the length really written.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year(),
                                date.month(), date.day(), time.hour(), time.minute());
    cell->append(text, n);
}

void appendYesNo(QByteArray* cell, bool yes) {
    cell->append(yes ? "是" : "否");
}

void appendNumber(QByteArray* cell, int number) {
    // The longest int, -2147483648, takes 11 characters, so to_chars cannot run out of room. It
    // writes no closing zero; the length comes from the end pointer.
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    cell->append(text, end - text);
}

// The cell's text as UTF-8, in the forms cellText() gives. Read straight from the record:
// building a QVariant and a QString for every value was most of a long export's time.
void appendCell(QByteArray* cell, const store::Record& record, int position,
                store::FieldKind kind) {
    // Text is the one kind that needs escaping: the other forms consist of digits, "-", ":", a
    // space or 是/否. Positions count from 1, like the cell numbers of buildRow.
    switch (kind) {
        case store::FieldKind::Text:
            appendEscaped(cell, record.utf8(position));
            return;
        case store::FieldKind::DateTime: {
            const auto [date, time] = record.dateAndTime(position);
            appendDateTime(cell, date, time);
            return;
        }
        case store::FieldKind::YesNo:
            appendYesNo(cell, record.value(position).toBool());
            return;
        case store::FieldKind::Integer:
            appendNumber(cell, record.value(position).toInt());
            return;
    }
}

// One table row in GBK: row start, a line per cell, row end. `text(i, cell)` appends the
// UTF-8 text of cell i (from 1).
template <typename CellText>
bool buildRow(QByteArray* row, QByteArray* cell, GbkEncoder& encoder, int cells,
              const CellText& text) {
    // resize(0), not clear(): clear() gives the buffer back, and every row would allocate anew.
    row->resize(0);
    row->append(kRowStart).append("\r\n");
    for (int i = 1; i <= cells; ++i) {
        row->append(i == 1 ? kFirstCell : kCell);
        cell->resize(0);
        text(i, cell);
        // A cell that cannot be converted leaves the row half built; both callers then give up
        // without writing it.
        if (!encoder.append(*cell, row))
            return false;
        row->append(kCellEnd).append("\r\n");
    }
    row->append(kRowEnd).append("\r\n");
    return true;
}

// write() answers -1 on an error and may answer fewer bytes than asked; both differ from the size
// and count as failure.
bool put(QIODevice& out, const QByteArray& gbk, QString* error) {
    if (out.write(gbk) != gbk.size()) {
        *error = QStringLiteral("写出失败：") + out.errorString();
        return false;
    }
    return true;
}

const char kNoGbk[] = "含有无法以GBK保存的字符";

}  // namespace

// Picks the form by the exact type of the value. Other types go through toString() and are
// escaped, so an invalid QVariant gives an empty text and a<b comes back as a&lt;b.
QString cellText(const QVariant& value) {
    QByteArray utf8;
    switch (value.typeId()) {
        case QMetaType::QDateTime: {
            const QDateTime when = value.toDateTime();
            appendDateTime(&utf8, when.date(), when.time());
            break;
        }
        case QMetaType::Bool:
            appendYesNo(&utf8, value.toBool());
            break;
        case QMetaType::Int:
            appendNumber(&utf8, value.toInt());
            break;
        default:
            appendEscaped(&utf8, value.toString().toUtf8());
            break;
    }
    return QString::fromUtf8(utf8);
}

// `error` must not be null. The source is opened before the first write, so one that cannot be
// opened leaves `out` untouched; after a later failure the part already written stays in `out` and
// is the caller's to discard.
bool WriteSpreadsheet(const QString& sourcePath, QIODevice& out, const ExportProgress& progress,
                      QString* error) {
    // A second connection to the file: it is read, never changed.
    auto source = store::RecordFile::open(sourcePath, error);
    if (!source)
        return false;
    if (headBytes().isEmpty() || !put(out, headBytes(), error))
        return false;
    const int total = source->recordCount();
    if (progress)
        progress(0, total);

    // One encoder and two buffers serve the whole export. The reserved 8192 and 256 bytes are
    // starting sizes; longer rows and cells make the buffers grow, and they keep that size for the
    // rows after.
    GbkEncoder encoder;
    QByteArray row;
    QByteArray cell;
    row.reserve(1 << 13);
    cell.reserve(1 << 8);
    const auto& fields = source->schema().fields;
    const int columns = static_cast<int>(fields.size());
    const auto name = [&](int i, QByteArray* text) {
        // Cells count from 1 but the field list from 0, hence i - 1.
        appendEscaped(text, fields[i - 1].name.toUtf8());
    };
    if (!buildRow(&row, &cell, encoder, columns, name)) {
        *error = QString::fromUtf8(kNoGbk);
        return false;
    }
    if (!put(out, row, error))
        return false;

    // Tells a failure inside the callback, which has already put its reason into *error, from a
    // failure of the scan itself, which reports into scanError.
    bool ok = true;
    QString scanError;
    const bool scanned = source->scan(
        [&](int number, const store::Record& record) {
            const auto value = [&](int i, QByteArray* text) {
                // The record takes the position from 1 as it is; only the field list needs the
                // shift.
                appendCell(text, record, i, fields[i - 1].kind);
            };
            if (!buildRow(&row, &cell, encoder, columns, value)) {
                *error = QString::fromUtf8(kNoGbk);
                ok = false;
            }
            // The && keeps a row that failed to build from being written, and its reason from
            // being replaced by one from put().
            ok = ok && put(out, row, error);
            // Progress is reported once the row has been handed to the device, so a failed row is
            // not counted.
            if (ok && progress)
                progress(number, total);
            // False asks the scan to stop at this record.
            return ok;
        },
        &scanError);
    // Checked before the scan's own result, so that the callback's reason stays in *error.
    if (!ok)
        return false;
    if (!scanned) {
        *error = scanError;
        return false;
    }
    // No more rows follow, so the buffer may be given back here. The tail is pure ASCII, the same
    // bytes in GBK, and needs no encoder.
    row.clear();
    for (const char* line : kTail)
        row.append(line).append("\r\n");
    if (!put(out, row, error))
        return false;
    // A file device may hold written bytes in its own buffer, so a full disk can show up as late
    // as this flush. Other devices, such as a memory buffer, skip the step.
    if (auto* file = qobject_cast<QFileDevice*>(&out); file && !file->flush()) {
        *error = QStringLiteral("写出失败：") + file->errorString();
        return false;
    }
    return true;
}

}  // namespace exchange
