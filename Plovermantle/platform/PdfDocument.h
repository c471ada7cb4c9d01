#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

// A PDF document as the editor reads it: its pages, their sizes in points, and pages rendered onto
// opaque white at a chosen density (pixels per point). One instance is used by one thread at a time;
// renderPages() renders in parallel with a document of its own per worker thread, the form the PDF
// library is safe in. The first page of the process is drawn alone, before any other, so that the
// library's own process-wide state is set up on one thread.
namespace platform {

class PdfDocument {
public:
    // None when the file is no regular file, cannot be read, is no PDF, or needs a password.
    static std::unique_ptr<PdfDocument> open(const QString &path);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    const QString &path() const { return m_path; }
    int pageCount() const;
    // The page's size in points, as the page is shown (its rotation applied); none when the document
    // gives no page at the 0-based index.
    std::optional<QSizeF> pageSize(int index) const;
    // The page on opaque white, its pixel size the point size times the density, the density lowered
    // where needed so that the longer side stays within maxSidePixels (0: no bound). A null image
    // when the page is missing or cannot be rendered (no memory, broken content). A page of greys
    // only comes as 8-bit grey (the same pixels), any other as premultiplied 32-bit.
    QImage renderPage(int index, double pixelsPerPoint, int maxSidePixels = 0) const;
    // The same for several pages at once, spread over the processor's cores; results in the order of
    // the indices.
    QList<QImage> renderPages(const QList<int> &indices, double pixelsPerPoint, int maxSidePixels = 0) const;

private:
    struct Impl;
    PdfDocument(QString path, QByteArray data, std::unique_ptr<Impl> impl);

    QString m_path;
    QByteArray m_data; // the file's bytes, shared by the workers' own documents
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
