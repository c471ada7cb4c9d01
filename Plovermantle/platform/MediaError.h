#pragma once

#include <QString>

namespace platform {

// An error as the export shows it: a short text for the user and a full one for the log.
struct MediaError {
    QString domain;
    int code = 0;
    QString localizedDescription;
    QString fullDescription;

    static MediaError make(QString domain, int code, QString localized, QString details = {});
};

} // namespace platform
