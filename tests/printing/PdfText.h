#pragma once

// Reads the text of a PDF page back with Poppler: every word with its box in millimetres from
// the page's top-left corner.

#include <poppler/qt6/poppler-qt6.h>

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

struct PdfWord {
    QString text;
    QRectF box;  // mm
};

struct PdfPage {
    QSizeF size;  // mm
    QList<PdfWord> words;
    QString text;  // the page's text as a reader copies it

    // The words whose text is `text`.
    QList<PdfWord> find(const QString& text) const {
        QList<PdfWord> found;
        for (const PdfWord& w : words) {
            if (w.text == text)
                found << w;
        }
        return found;
    }
};

inline std::optional<PdfPage> readPdfPage(const QString& path, int index = 0) {
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked() || index >= doc->numPages())
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = doc->page(index);
    if (!page)
        return std::nullopt;
    constexpr double kMm = 25.4 / 72.0;
    PdfPage out;
    out.size = page->pageSizeF() * kMm;
    for (const auto& box : page->textList()) {
        const QRectF b = box->boundingBox();
        out.words << PdfWord{box->text(),
                             QRectF(b.x() * kMm, b.y() * kMm, b.width() * kMm, b.height() * kMm)};
    }
    out.text = page->text(QRectF());
    return out;
}
