#include "exchange/core/Spreadsheet.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <QFileDevice>
#include <QIODevice>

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

// Every cell has the class xl24, which the head above never defines, so spreadsheet
// programs read digits as numbers: an 18-digit identity number became 3.5E+17 and lost its
// last digits, and leading zeros vanished. This block, placed before </head>, makes the
// cells text, as they are meant to be.
const char* const kTextCells[] = {"<style>", ".xl24 {mso-number-format:\"\\@\";}", "</style>"};
constexpr int kTextCellsAfter = 198;  // after the last office settings block

const QByteArray& headBytes() {
    static const QByteArray head = [] {
        QString text;
        int number = 0;
        for (const char* line : kHead) {
            text += QString::fromUtf8(line) + QStringLiteral("\r\n");
            if (++number == kTextCellsAfter) {
                for (const char* extra : kTextCells) {
                    text += QLatin1String(extra) + QStringLiteral("\r\n");
                }
            }
        }
        return store::toGbk(text).value_or(QByteArray());
    }();
    return head;
}

void appendRow(QString* out, const QStringList& cells) {
    *out += QLatin1String(kRowStart) + QLatin1String("\r\n");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        *out += QLatin1String(i == 0 ? kFirstCell : kCell) + cells[i] + QLatin1String(kCellEnd) +
                QLatin1String("\r\n");
    }
    *out += QLatin1String(kRowEnd) + QLatin1String("\r\n");
}

bool put(QIODevice& out, const QString& text, QString* error) {
    const auto bytes = store::toGbk(text);
    if (!bytes) {
        *error = QStringLiteral("含有无法以GBK保存的字符");
        return false;
    }
    if (out.write(*bytes) != bytes->size()) {
        *error = QStringLiteral("写出失败：") + out.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString cellText(const QVariant& value) {
    QString text;
    switch (value.typeId()) {
        case QMetaType::QDateTime:
            // The empty date-time (1899-12-30) is an empty cell, as on the form.
            if (!store::isEmptyDateTime(value.toDateTime())) {
                text = store::formatDateTime(value.toDateTime());
            }
            break;
        case QMetaType::Bool:
            text = value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
            break;
        default:
            text = value.toString();
            break;
    }
    if (!text.contains(QLatin1Char('&')) && !text.contains(QLatin1Char('<')) &&
        !text.contains(QLatin1Char('>')) && !text.contains(QLatin1Char('"'))) {
        return text;
    }
    return text.toHtmlEscaped();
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

    const auto& fields = source->schema().fields;
    QStringList cells;
    for (const auto& field : fields)
        cells << cellText(field.name);
    QString row;
    appendRow(&row, cells);
    if (!put(out, row, error))
        return false;

    bool ok = true;
    QString scanError;
    const bool scanned = source->scan(
        [&](int number, const store::Record& record) {
            cells.clear();
            for (int i = 1; i <= record.fieldCount(); ++i)
                cells << cellText(record.value(i));
            row.clear();
            appendRow(&row, cells);
            ok = put(out, row, error);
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
    QString tail;
    for (const char* line : kTail)
        tail += QLatin1String(line) + QLatin1String("\r\n");
    if (!put(out, tail, error))
        return false;
    if (auto* file = qobject_cast<QFileDevice*>(&out); file && !file->flush()) {
        *error = QStringLiteral("写出失败：") + file->errorString();
        return false;
    }
    return true;
}

}  // namespace exchange
