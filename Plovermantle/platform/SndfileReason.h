#pragma once

// For the adapters in this folder only: it includes libsndfile's header.
#include <QString>
#include <sndfile.h>

namespace platform {

// Why libsndfile refused a file, for the end of one of our messages. A failure of the system
// itself comes wrapped in the library's own words ("System error : No such file or directory."):
// the system's text is given as the system gives it, without the wrapper.
inline QString sndfileReason(SNDFILE *file) {
    QString reason = QString::fromUtf8(sf_strerror(file));
    if (sf_error(file) == SF_ERR_SYSTEM) {
        static const QString wrapper = QStringLiteral("System error : ");
        if (reason.startsWith(wrapper))
            reason.remove(0, wrapper.size());
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
    }
    return reason;
}

} // namespace platform
