#include "platform/PageScaler.h"
#include "render/FrameComposer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace {

constexpr int kStemGap = 37;

// A white grey page with a staff line and stems two pixels thick, as a score rendered at two
// pixels a point shows them; the stems fall on every phase of the target's pixel grid.
QImage scorePage(QSize size) {
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    for (int x = kStemGap; x < size.width() - kStemGap; x += kStemGap)
        painter.fillRect(QRect(x, 0, 2, size.height()), Qt::black);
    painter.fillRect(QRect(0, size.height() / 3, size.width(), 2), Qt::black);
    return image;
}

double lanczos3(double x) {
    if (x == 0)
        return 1;
    if (std::abs(x) >= 3)
        return 0;
    const double px = std::numbers::pi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// One row (or column) resampled from `from` to `to` samples with Lanczos-3, widened when shrinking.
std::vector<double> resampleLine(const std::vector<double> &line, int to) {
    const int from = int(line.size());
    const double ratio = double(from) / to, widen = std::max(1.0, ratio);
    std::vector<double> out(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        double sum = 0, weights = 0;
        for (int j = int(std::floor(centre - 3 * widen)); j <= int(std::ceil(centre + 3 * widen)); ++j) {
            const double w = lanczos3((j - centre) / widen);
            sum += w * line[size_t(std::clamp(j, 0, from - 1))];
            weights += w;
        }
        out[size_t(i)] = sum / weights;
    }
    return out;
}

// The grey image resampled separably in doubles, clamped to 0..255.
std::vector<double> referenceScaling(const QImage &grey, QSize size) {
    const int sw = grey.width(), sh = grey.height();
    std::vector<std::vector<double>> rows;
    for (int y = 0; y < sh; ++y) {
        std::vector<double> row(static_cast<size_t>(sw));
        for (int x = 0; x < sw; ++x)
            row[size_t(x)] = grey.constScanLine(y)[x];
        // Like the library, the first pass keeps what undershoots but not what overshoots white.
        std::vector<double> scaled = resampleLine(row, size.width());
        for (double &v : scaled)
            v = std::min(v, 32767.0 / 128.0);
        rows.push_back(std::move(scaled));
    }
    std::vector<double> out(size_t(size.width()) * size_t(size.height()));
    for (int x = 0; x < size.width(); ++x) {
        std::vector<double> column(static_cast<size_t>(sh));
        for (int y = 0; y < sh; ++y)
            column[size_t(y)] = rows[size_t(y)][size_t(x)];
        const std::vector<double> scaled = resampleLine(column, size.height());
        for (int y = 0; y < size.height(); ++y)
            out[size_t(y) * size_t(size.width()) + size_t(x)] = std::clamp(scaled[size_t(y)], 0.0, 255.0);
    }
    return out;
}

// The largest difference of an RGB32 picture's grey from the reference, a few pixels in from the
// borders (where filters part ways on how to extend the page).
double largestDeparture(const QImage &image, const std::vector<double> &reference) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double largest = 0;
    for (int y = 4; y < rgb.height() - 4; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 4; x < rgb.width() - 4; ++x)
            largest = std::max(
                largest, std::abs(qBlue(row[x]) - reference[size_t(y) * size_t(rgb.width()) + size_t(x)]));
    }
    return largest;
}

} // namespace

// A page is scaled onto the picture as a Lanczos filter would, staff lines and stems included,
// shrinking and enlarging alike, where a box-like filter leaves them levels away.
TEST(PageScaling, FollowsALanczosReference) {
    struct Case {
        QSize from, to;
    };
    const Case cases[] = {
        {{600, 848}, {384, 543}}, // shrunk as an A4 page onto the landscape canvas
        {{600, 848}, {544, 769}}, // as onto the portrait one
        {{201, 151}, {603, 453}}, // a small scan enlarged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to.width());
        const PageImagePtr page = PageImage::fromImage(scorePage(c.from));
        ScaledPages pages(false);
        const QImage scaled = pages.scaled(page, c.to);
        ASSERT_EQ(scaled.size(), c.to);
        ASSERT_EQ(scaled.format(), QImage::Format_RGB32);

        const std::vector<double> reference = referenceScaling(page->pixels, c.to);
        EXPECT_LE(largestDeparture(scaled, reference), 3.0) << "within a few levels of the reference";
        const double box = largestDeparture(
            page->pixels.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), reference);
        EXPECT_GT(box, 20.0) << "Qt's smooth scaling, a box-like filter, is far from it";
    }
}

// Colour and transparency are filtered channel by channel in premultiplied form: opaque pages stay
// opaque, clear stays clear, and the overshoot beside an edge never makes a pixel brighter than its
// coverage allows.
TEST(PageScaling, PremultipliedPagesStayValidAndOpaquePagesOpaque) {
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(100, 0, 100, 200), QColor(255, 255, 255));
        painter.fillRect(QRect(140, 0, 3, 200), QColor(200, 30, 40));
        painter.fillRect(QRect(200, 0, 100, 200), QColor(0, 0, 255, 128));
    }
    for (const QSize to : {QSize(191, 127), QSize(700, 466)}) {
        SCOPED_TRACE(to.width());
        const QImage scaled = platform::scalePageSharp(image, to);
        ASSERT_EQ(scaled.size(), to);
        ASSERT_EQ(scaled.format(), QImage::Format_ARGB32_Premultiplied);
        bool valid = true;
        for (int y = 0; y < to.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(scaled.constScanLine(y));
            for (int x = 0; x < to.width(); ++x)
                valid = valid && qRed(row[x]) <= qAlpha(row[x]) && qGreen(row[x]) <= qAlpha(row[x]) &&
                        qBlue(row[x]) <= qAlpha(row[x]);
        }
        EXPECT_TRUE(valid);
        EXPECT_EQ(scaled.pixel(4, to.height() / 2), 0u) << "clear stays clear";
        EXPECT_EQ(qAlpha(scaled.pixel(to.width() / 2 - to.width() / 20, to.height() / 2)), 255);

        const QImage opaque = platform::scalePageSharp(image.convertToFormat(QImage::Format_RGB32), to);
        ASSERT_EQ(opaque.format(), QImage::Format_RGB32);
        bool allOpaque = true;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x)
                allOpaque = allOpaque && qAlpha(opaque.pixel(x, y)) == 255;
        EXPECT_TRUE(allOpaque);
    }
    EXPECT_TRUE(platform::scalePageSharp(QImage(), QSize(10, 10)).isNull());
    EXPECT_TRUE(platform::scalePageSharp(image, QSize(0, 10)).isNull());
}
