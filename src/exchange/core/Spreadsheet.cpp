#include "exchange/core/Spreadsheet.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <QFileDevice>
#include <QIODevice>

#include <iconv.h>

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

const char kRowStart[] = "<tr height=19 style='mso-height-source:userset;height:14.25pt'>";
const char kFirstCell[] = "<td height=19 class=xl24 width=72 style='height:14.25pt;width:54pt'>";
const char kCell[] = "<td class=xl24 width=72 style='border-left:none;width:54pt'>";
const char kCellEnd[] = "</td>";
const char kRowEnd[] = "</tr>";
const char* const kTail[] = {"</table>", "", "</body>", "", "</html>"};

const QByteArray& headBytes() {
    static const QByteArray head = [] {
        QString text;
        for (const char* line : kHead) {
            text += QString::fromUtf8(line) + QStringLiteral("\r\n");
        }
        return store::toGbk(text).value_or(QByteArray());
    }();
    return head;
}

// UTF-8 to GBK for whole rows; one conversion per row keeps the export close to the
// speed of a bare read-and-write loop.
class GbkEncoder {
public:
    GbkEncoder() : m_cd(iconv_open("GBK", "UTF-8")) {}
    ~GbkEncoder() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    GbkEncoder(const GbkEncoder&) = delete;
    GbkEncoder& operator=(const GbkEncoder&) = delete;

    bool encode(const QByteArray& utf8, QByteArray* gbk) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // GBK never takes more bytes than UTF-8 for the same text.
        gbk->resize(utf8.size());
        char* in = const_cast<char*>(utf8.constData());
        size_t inLeft = static_cast<size_t>(utf8.size());
        char* out = gbk->data();
        size_t outLeft = static_cast<size_t>(gbk->size());
        if (iconv(m_cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
            return false;
        gbk->resize(gbk->size() - static_cast<qsizetype>(outLeft));
        return true;
    }

private:
    iconv_t m_cd;
};

void appendEscaped(QByteArray* row, const QByteArray& text) {
    const char* p = text.constData();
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
                if (p + 1 == end)
                    row->append(run, end - run);
                continue;
        }
        row->append(run, p - run).append(entity);
        run = p + 1;
    }
}

// The cell's text as UTF-8, in the forms cellText() gives.
void appendCell(QByteArray* row, const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QDateTime: {
            // Taken apart by hand: comparing or formatting local date-times looks up the
            // time zone every time, which made that the slowest part of a long export.
            const QDateTime when = value.toDateTime();
            const QDate date = when.date();
            const QTime time = when.time();
            if (!date.isValid() || (date == QDate(1899, 12, 30) && time == QTime(0, 0)))
                return;
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", date.year(),
                                        date.month(), date.day(), time.hour(), time.minute());
            row->append(text, n);
            return;
        }
        case QMetaType::Bool:
            row->append(value.toBool() ? "是" : "否");
            return;
        case QMetaType::Int:
            row->append(QByteArray::number(value.toInt()));
            return;
        default:
            appendEscaped(row, value.toString().toUtf8());
            return;
    }
}

// One table row, as UTF-8: row start, a line per cell, row end.
template <typename Value>
void buildRow(QByteArray* row, int cells, const Value& value) {
    row->clear();
    row->append(kRowStart).append("\r\n");
    for (int i = 1; i <= cells; ++i) {
        row->append(i == 1 ? kFirstCell : kCell);
        appendCell(row, value(i));
        row->append(kCellEnd).append("\r\n");
    }
    row->append(kRowEnd).append("\r\n");
}

bool put(QIODevice& out, GbkEncoder& encoder, const QByteArray& utf8, QByteArray* gbk,
         QString* error) {
    if (!encoder.encode(utf8, gbk)) {
        *error = QStringLiteral("含有无法以GBK保存的字符");
        return false;
    }
    if (out.write(*gbk) != gbk->size()) {
        *error = QStringLiteral("写出失败：") + out.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString cellText(const QVariant& value) {
    QByteArray utf8;
    appendCell(&utf8, value);
    return QString::fromUtf8(utf8);
}

bool WriteSpreadsheet(const QString& sourcePath, QIODevice& out, const ExportProgress& progress,
                      QString* error) {
    // A second connection to the file: it is read, never changed.
    auto source = store::RecordFile::open(sourcePath, error);
    if (!source)
        return false;
    if (headBytes().isEmpty() || out.write(headBytes()) != headBytes().size()) {
        *error = QStringLiteral("写出失败：") + out.errorString();
        return false;
    }
    const int total = source->recordCount();
    if (progress)
        progress(0, total);

    GbkEncoder encoder;
    QByteArray row;
    QByteArray gbk;
    row.reserve(1 << 13);
    const auto& fields = source->schema().fields;
    const int columns = static_cast<int>(fields.size());
    buildRow(&row, columns, [&](int i) { return QVariant(fields[i - 1].name); });
    if (!put(out, encoder, row, &gbk, error))
        return false;

    bool ok = true;
    QString scanError;
    const bool scanned = source->scan(
        [&](int number, const store::Record& record) {
            buildRow(&row, columns, [&](int i) { return record.value(i); });
            ok = put(out, encoder, row, &gbk, error);
            if (ok && progress)
                progress(number, total);
            return ok;
        },
        &scanError);
    if (!ok)
        return false;
    if (!scanned) {
        *error = scanError;
        return false;
    }
    row.clear();
    for (const char* line : kTail)
        row.append(line).append("\r\n");
    if (!put(out, encoder, row, &gbk, error))
        return false;
    if (auto* file = qobject_cast<QFileDevice*>(&out); file && !file->flush()) {
        *error = QStringLiteral("写出失败：") + file->errorString();
        return false;
    }
    return true;
}

}  // namespace exchange
