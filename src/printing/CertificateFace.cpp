/*
 * Derives a second font from the installed Noto Sans CJK SC and registers it with Qt under its own
 * family name. The work runs on the first call to certificateFamily(): buildFont() takes the
 * installed font's tables, readCmap() decodes the character map, the unwanted entries are dropped,
 * and writeCmap() and writeName() make the two replacement tables before all are joined into one
 * font file in memory. A step that fails gives an empty result, which ends as an empty family
 * name.
 */
#include "printing/CertificateFace.h"

#include <QFont>
#include <QFontDatabase>
#include <QMap>
#include <QRawFont>
#include <QSet>
#include <QtEndian>

#include <algorithm>

namespace printing {
namespace {

const QString kSystemFamily = QStringLiteral("Noto Sans CJK SC");
// writeName() puts this name into the font and certificateFamily() looks for it after loading, so
// both must use the same string.
const QString kFamily = QStringLiteral("Noto Sans CJK SC Certificate");

// A read past the end gives 0, so a table cut short shows up in readCmap() as zero counts, formats
// or glyphs.
quint16 u16(const QByteArray& data, qsizetype at) {
    return at + 2 <= data.size() ? qFromBigEndian<quint16>(data.constData() + at) : 0;
}
quint32 u32(const QByteArray& data, qsizetype at) {
    return at + 4 <= data.size() ? qFromBigEndian<quint32>(data.constData() + at) : 0;
}
void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// The Unicode map of a cmap table, from its format 12 subtable (all planes) or else its
// format 4 subtable (the basic plane).
QMap<uint, uint> readCmap(const QByteArray& cmap) {
    // Ordered by code point, which writeCmap() needs to join neighbours into groups.
    QMap<uint, uint> map;
    const int count = u16(cmap, 2);
    qsizetype format4 = -1, format12 = -1;
    for (int i = 0; i < count; ++i) {
        const quint16 platform = u16(cmap, 4 + i * 8);
        const quint16 encoding = u16(cmap, 6 + i * 8);
        const qsizetype offset = u32(cmap, 8 + i * 8);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode)
            continue;
        // A subtable starts with its format number. Formats other than 12 and 4 are passed over,
        // and a later subtable of the same format replaces an earlier one.
        if (u16(cmap, offset) == 12)
            format12 = offset;
        else if (u16(cmap, offset) == 4)
            format4 = offset;
    }
    if (format12 >= 0) {
        const quint32 groups = u32(cmap, format12 + 12);
        for (quint32 g = 0; g < groups; ++g) {
            const qsizetype at = format12 + 16 + qsizetype(g) * 12;
            const quint32 start = u32(cmap, at), end = u32(cmap, at + 4), glyph = u32(cmap, at + 8);
            // One reversed or oversized group rejects the whole map, and buildFont() then gives
            // up.
            if (end < start || end - start > 0x10ffff)
                return {};
            // Glyphs run in step with the characters: a group from 0x4E00 to 0x4E02 with glyph 100
            // gives glyphs 100, 101 and 102.
            for (quint32 c = start; c <= end; ++c)
                map.insert(c, glyph + (c - start));
        }
        return map;
    }
    if (format4 >= 0) {
        const int segments = u16(cmap, format4 + 6) / 2;
        // Four parallel arrays with one entry per segment; the extra 2 skips a padding field after
        // the ends. With 3 segments they lie 14, 22, 28 and 34 bytes into the subtable.
        const qsizetype ends = format4 + 14, starts = ends + segments * 2 + 2,
                        deltas = starts + segments * 2, ranges = deltas + segments * 2;
        for (int s = 0; s < segments; ++s) {
            const uint start = u16(cmap, starts + s * 2), end = u16(cmap, ends + s * 2);
            const quint16 delta = u16(cmap, deltas + s * 2);
            const quint16 range = u16(cmap, ranges + s * 2);
            // The last segment ends at 0xffff, which is no character and is left out.
            for (uint c = start; c <= end && c != 0xffff; ++c) {
                uint glyph = 0;
                if (range == 0) {
                    // The delta is added modulo 65536, so it can also lower the number: 0x41 with
                    // delta 0xFFE4 gives glyph 37.
                    glyph = (c + delta) & 0xffff;
                } else {
                    // The range value is a byte distance counted from its own place in the ranges
                    // array, not from the start of the subtable.
                    const qsizetype at = ranges + s * 2 + range + (c - start) * 2;
                    glyph = u16(cmap, at);
                    // Glyph 0 means the character is missing; adding the delta would turn it into
                    // a real glyph.
                    if (glyph)
                        glyph = (glyph + delta) & 0xffff;
                }
                if (glyph)
                    map.insert(c, glyph);
            }
        }
    }
    return map;
}

// A cmap with one format 12 subtable, under both Unicode headings.
QByteArray writeCmap(const QMap<uint, uint>& map) {
    QList<std::array<quint32, 3>> groups;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // A group grows only while both code point and glyph advance by one. 65→37, 66→38, 67→90
        // become {65, 66, 37} and {67, 67, 90}.
        if (!groups.isEmpty() && groups.last()[1] + 1 == it.key() &&
            groups.last()[2] + (it.key() - groups.last()[0]) == it.value()) {
            groups.last()[1] = it.key();
        } else {
            groups.append({it.key(), it.key(), it.value()});
        }
    }
    QByteArray out;
    put16(out, 0);
    put16(out, 2);
    put16(out, 0);  // Unicode, full repertoire
    put16(out, 4);
    // Both headings point at the same subtable, right after the 4-byte header and two 8-byte
    // records.
    put32(out, 20);
    put16(out, 3);  // Windows, UCS-4
    put16(out, 10);
    put32(out, 20);
    put16(out, 12);
    put16(out, 0);
    // The length counts the subtable's own 16-byte header: 40 for two groups.
    put32(out, quint32(16 + groups.size() * 12));
    put32(out, 0);
    put32(out, quint32(groups.size()));
    for (const auto& g : groups) {
        put32(out, g[0]);
        put32(out, g[1]);
        put32(out, g[2]);
    }
    return out;
}

// A name table naming the new family.
QByteArray writeName() {
    // Family, style, full name and PostScript name. Records must stay in ascending order of id,
    // and the PostScript name may not contain spaces.
    const QList<std::pair<quint16, QString>> names = {
        {1, kFamily},
        {2, QStringLiteral("Regular")},
        {4, kFamily},
        {6, QStringLiteral("NotoSansCJKSC-Certificate")}};
    QByteArray strings;
    QByteArray out;
    put16(out, 0);
    put16(out, quint16(names.size()));
    put16(out, quint16(6 + names.size() * 12));
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (const QChar c : text)
            put16(utf16, c.unicode());
        put16(out, 3);
        put16(out, 1);
        put16(out, 0x409);
        put16(out, id);
        put16(out, quint16(utf16.size()));
        // Offsets count from the start of the string area, so this is taken before the text is
        // appended.
        put16(out, quint16(strings.size()));
        strings += utf16;
    }
    return out + strings;
}

// Adds the table up as big-endian 32-bit words, modulo 2^32, with zeros filling the last word: the
// bytes 00 00 00 01 02 give 0x02000001.
quint32 checksum(const QByteArray& table) {
    QByteArray padded = table;
    padded.append((4 - padded.size() % 4) % 4, '\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < padded.size(); i += 4)
        sum += u32(padded, i);
    return sum;
}

QByteArray buildFont() {
    QFont system(kSystemFamily);
    system.setPixelSize(100);
    const QRawFont raw = QRawFont::fromFont(system, QFontDatabase::SimplifiedChinese);
    // Qt substitutes another family when the requested one is not installed, so the name found is
    // compared too.
    if (!raw.isValid() || raw.familyName() != kSystemFamily)
        return {};
    QMap<uint, uint> map = readCmap(raw.fontTable("cmap"));
    if (map.isEmpty())
        return {};
    // A radical, stroke or compatibility character drawn with an ideograph's glyph would
    // name that glyph in the text layer (it has the lower code point): it leaves the map, and
    // falls back to another face when it is written itself.
    const auto secondary = [](uint c) {
        // These radical and stroke blocks are matched by range because many of their characters
        // have no compatibility mapping for the test below to find.
        if ((c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x31C0 && c <= 0x31EF))
            return true;
        const char32_t code = c;
        // Any character that compatibility normalization changes counts as secondary, as U+F900
        // does by becoming U+8C48.
        return QString::fromUcs4(&code, 1).normalized(QString::NormalizationForm_KC) !=
               QString::fromUcs4(&code, 1);
    };
    // Collected in a pass of its own, because radicals sort before the ideographs they share
    // glyphs with.
    QSet<uint> primaryGlyphs;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!secondary(it.key()))
            primaryGlyphs.insert(it.value());
    }
    for (auto it = map.begin(); it != map.end();) {
        // A secondary character with a glyph of its own stays. When U+2F00 and U+4E00 share one,
        // only U+2F00 goes.
        if (secondary(it.key()) && primaryGlyphs.contains(it.value()))
            it = map.erase(it);
        else
            ++it;
    }

    // The map's key order is also the order of the font's table directory, which must be sorted by
    // tag.
    QMap<QByteArray, QByteArray> tables;
    for (const char* tag :
         {"BASE", "CFF ", "GDEF", "GPOS", "GSUB", "OS/2", "VORG", "head", "hhea", "hmtx", "maxp",
          "post", "vhea", "vmtx", "glyf", "loca", "prep", "fpgm", "cvt ", "gasp", "kern"}) {
        const QByteArray data = raw.fontTable(tag);
        if (!data.isEmpty())
            tables.insert(QByteArray(tag), data);
    }
    if (!tables.contains("head") || !(tables.contains("CFF ") || tables.contains("glyf")))
        return {};
    tables.insert("cmap", writeCmap(map));
    tables.insert("name", writeName());

    const quint16 count = quint16(tables.size());
    quint16 power = 1, log = 0;
    // Finds the largest power of two within the table count, for the directory's search fields: 15
    // tables give power 8 and log 3, written as 128, 3 and 112.
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    QByteArray font;
    put32(font, tables.contains("CFF ") ? 0x4F54544F : 0x00010000);
    put16(font, count);
    put16(font, quint16(power * 16));
    put16(font, log);
    put16(font, quint16(count * 16 - power * 16));
    quint32 offset = 12 + count * 16;
    QByteArray body;
    for (auto it = tables.constBegin(); it != tables.constEnd(); ++it) {
        font.append(it.key());
        put32(font, checksum(it.value()));
        // Taken before the table is appended, so it is the table's own start. The length that
        // follows leaves out the padding.
        put32(font, offset + quint32(body.size()));
        put32(font, quint32(it.value().size()));
        body += it.value();
        // Each table starts on a 4-byte boundary.
        body.append((4 - body.size() % 4) % 4, '\0');
    }
    return font + body;
}

}  // namespace

// The static is set once, so a failure is remembered as well and not tried again. Qt's font
// database needs the application object to exist before the first call.
QString certificateFamily() {
    static const QString family = [] {
        const QByteArray font = buildFont();
        if (font.isEmpty())
            return QString();
        const int id = QFontDatabase::addApplicationFontFromData(font);
        // A font Qt refuses gets the id -1, which has no families, so the result is empty.
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.contains(kFamily) ? kFamily : QString();
    }();
    return family;
}

}  // namespace printing
