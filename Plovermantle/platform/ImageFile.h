#pragma once

#include <QImage>
#include <QString>

// Decoding a page image from a file: turned upright as the file's orientation says, allowed to be
// as large as a 600 dpi scan of an A3 page, and held as 8-bit grey when every pixel is an opaque
// grey. A null image when the file is missing, is no regular file (a named pipe, a device), is no
// image the platform can read, or is cut short.
namespace platform {

QImage readImageFile(const QString &path);

} // namespace platform
