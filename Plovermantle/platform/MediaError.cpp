/*
 * Builds an error whose full text joins domain, code and short text, followed by the details in
 * brackets when there are some.
 */
#include "platform/MediaError.h"

namespace platform {

MediaError MediaError::make(QString domain, int code, QString localized, QString details) {
    MediaError e;
    e.domain = std::move(domain);
    e.code = code;
    e.localizedDescription = std::move(localized);
    // Reads the fields, not the parameters, which have been moved from by now.
    e.fullDescription =
        QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(e.domain).arg(code).arg(e.localizedDescription);
    if (!details.isEmpty())
        e.fullDescription += QStringLiteral(" (") + details + QStringLiteral(")");
    return e;
}

} // namespace platform
