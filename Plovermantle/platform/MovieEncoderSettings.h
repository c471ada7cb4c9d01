#pragma once

#include <QString>

namespace platform {

// The defaults were chosen by measuring a three-minute export of two score pages (bench/export):
// of the presets from ultrafast to medium, superfast with the still-image tune gave the best
// likeness to the drawn pages short of ultrafast (whose files are half again as large), in the
// least time but one.
struct MovieEncoderSettings {
    QString preset = QStringLiteral("superfast");
    QString tune = QStringLiteral("stillimage"); // empty: no tune
    double crf = 20.0;
    int threads = 0;    // threads of each encoder; 0: our choice (one)
    int encoders = 0;   // encoders side by side; 0: as many as the CPUs and the memory allow
    QString x264Params; // further "key=value:key=value" options of the encoder
};

} // namespace platform
