#include "project/ProjectJSON.h"

#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

using ProjectJSON = VideoEditorViewModel::ProjectJSON;
using ImagePathInfo = VideoEditorViewModel::ImagePathInfo;
using FrameJSON = VideoEditorViewModel::FrameJSON;

// --- Encoding ------------------------------------------------------------------------------------

namespace {
template <typename T>
void optionalMember(platform::JsonWriter &w, QStringView key, const std::optional<T> &v) {
    if (v)
        w.member(key, *v);
}
} // namespace

std::optional<QByteArray> ProjectJSON::encode(QString *error) const {
    platform::JsonWriter w;
    w.beginObject();
    optionalMember(w, u"audioPath", audioPath);
    optionalMember(w, u"originalAudioPath", originalAudioPath);
    w.key(u"imagePaths");
    w.beginArray();
    for (const ImagePathInfo &page : imagePaths) {
        w.beginObject();
        w.member(u"path", page.path);
        optionalMember(w, u"pageNumber", page.pageNumber);
        optionalMember(w, u"pairedPageNumber", page.pairedPageNumber);
        w.endObject();
    }
    w.endArray();
    w.key(u"frames");
    w.beginArray();
    for (const FrameJSON &frame : frames) {
        w.beginObject();
        optionalMember(w, u"imageIndex", frame.imageIndex);
        w.member(u"x", frame.x);
        w.member(u"y", frame.y);
        w.member(u"w", frame.w);
        w.member(u"h", frame.h);
        w.endObject();
    }
    w.endArray();
    w.member(u"duration", duration);
    w.member(u"currentTime", currentTime);
    w.member(u"startSilence", startSilence);
    w.member(u"endSilence", endSilence);
    optionalMember(w, u"transitionDuration", transitionDuration);
    optionalMember(w, u"volumeBoost", volumeBoost);
    optionalMember(w, u"videoFormat", videoFormat);
    optionalMember(w, u"fillColorR", fillColorR);
    optionalMember(w, u"fillColorG", fillColorG);
    optionalMember(w, u"fillColorB", fillColorB);
    w.endObject();

    if (w.failed()) {
        if (error)
            *error = w.errorString();
        return std::nullopt;
    }
    return w.result();
}

// --- Decoding ------------------------------------------------------------------------------------

namespace {
// Reads typed members of one object and keeps the first error, named by its place in the file. The
// place is put into words only when something fails: a long recording has many frames.
class Reader {
public:
    explicit Reader(QString *error)
        : m_error(error) {}
    bool ok() const { return m_ok; }

    // Members read from now on belong to element `index` of the array `array` (none: the root).
    void enter(const char *array, qsizetype index) {
        m_array = array;
        m_index = index;
    }
    void leave() { m_array = nullptr; }

    void fail(const QString &key, const char *why) {
        if (m_ok && m_error) {
            QString where =
                m_array ? QStringLiteral("%1[%2]").arg(QLatin1String(m_array)).arg(m_index) : QString();
            if (!key.isEmpty())
                where += (where.isEmpty() ? QString() : QStringLiteral(".")) + key;
            *m_error = QStringLiteral("%1: %2").arg(where, QLatin1String(why));
        }
        m_ok = false;
    }

    // Absent or null gives none.
    static std::optional<QJsonValue> find(const QJsonObject &o, const QString &key) {
        const auto it = o.constFind(key);
        if (it == o.constEnd() || it->isNull())
            return std::nullopt;
        return *it;
    }

    std::optional<double> toReal(const QJsonValue &v, const QString &key) {
        if (!v.isDouble()) {
            fail(key, "expected a number");
            return std::nullopt;
        }
        return v.toDouble();
    }
    std::optional<qint64> toInteger(const QJsonValue &v, const QString &key) {
        if (!v.isDouble()) {
            fail(key, "expected an integer");
            return std::nullopt;
        }
        // Integers that fit are kept exactly by the parser; anything else arrives as a double.
        constexpr qint64 kNotInteger = std::numeric_limits<qint64>::min();
        const qint64 exact = v.toInteger(kNotInteger);
        if (exact != kNotInteger)
            return exact;
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0) {
            fail(key, "expected an integer");
            return std::nullopt;
        }
        return qint64(d);
    }
    std::optional<QString> toString(const QJsonValue &v, const QString &key) {
        if (!v.isString()) {
            fail(key, "expected a string");
            return std::nullopt;
        }
        return v.toString();
    }

    template <typename T> using Convert = std::optional<T> (Reader::*)(const QJsonValue &, const QString &);

    template <typename T>
    std::optional<T> required(const QJsonObject &o, const QString &key, Convert<T> convert) {
        const auto v = find(o, key);
        if (!v) {
            fail(key, "a required key is missing");
            return std::nullopt;
        }
        return (this->*convert)(*v, key);
    }
    template <typename T>
    std::optional<T> optional(const QJsonObject &o, const QString &key, Convert<T> convert) {
        const auto v = find(o, key);
        return v ? (this->*convert)(*v, key) : std::nullopt;
    }

    double real(const QJsonObject &o, const QString &key) {
        return required(o, key, &Reader::toReal).value_or(0);
    }
    qint64 integer(const QJsonObject &o, const QString &key) {
        return required(o, key, &Reader::toInteger).value_or(0);
    }
    QString string(const QJsonObject &o, const QString &key) {
        return required(o, key, &Reader::toString).value_or(QString());
    }
    std::optional<double> optionalReal(const QJsonObject &o, const QString &key) {
        return optional(o, key, &Reader::toReal);
    }
    std::optional<qint64> optionalInteger(const QJsonObject &o, const QString &key) {
        return optional(o, key, &Reader::toInteger);
    }
    std::optional<QString> optionalString(const QJsonObject &o, const QString &key) {
        return optional(o, key, &Reader::toString);
    }

    QJsonArray array(const QJsonObject &o, const QString &key) {
        const auto v = find(o, key);
        if (!v)
            fail(key, "a required key is missing");
        else if (!v->isArray())
            fail(key, "expected an array");
        else
            return v->toArray();
        return {};
    }

private:
    QString *m_error;
    bool m_ok = true;
    const char *m_array = nullptr;
    qsizetype m_index = 0;
};
} // namespace

std::optional<ProjectJSON> ProjectJSON::decode(const QByteArray &text, QString *error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("not JSON at offset %1: %2")
                         .arg(parseError.offset)
                         .arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("the top level is not an object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Reader r(error);
    ProjectJSON p;
    const QString kPath = QStringLiteral("path"), kPageNumber = QStringLiteral("pageNumber"),
                  kPairedPageNumber = QStringLiteral("pairedPageNumber"),
                  kImageIndex = QStringLiteral("imageIndex"), kX = QStringLiteral("x"),
                  kY = QStringLiteral("y"), kW = QStringLiteral("w"), kH = QStringLiteral("h");

    p.audioPath = r.optionalString(root, QStringLiteral("audioPath"));
    p.originalAudioPath = r.optionalString(root, QStringLiteral("originalAudioPath"));

    const QJsonArray pages = r.array(root, QStringLiteral("imagePaths"));
    p.imagePaths.reserve(pages.size());
    for (qsizetype i = 0; i < pages.size() && r.ok(); ++i) {
        r.enter("imagePaths", i);
        const QJsonValue element = pages.at(i);
        if (!element.isObject()) {
            r.fail({}, "expected an object");
            break;
        }
        const QJsonObject object = element.toObject();
        ImagePathInfo page;
        page.path = r.string(object, kPath);
        page.pageNumber = r.optionalInteger(object, kPageNumber);
        page.pairedPageNumber = r.optionalInteger(object, kPairedPageNumber);
        p.imagePaths.append(std::move(page));
    }
    r.leave();

    const QJsonArray frames = r.array(root, QStringLiteral("frames"));
    p.frames.reserve(size_t(frames.size()));
    for (qsizetype i = 0; i < frames.size() && r.ok(); ++i) {
        r.enter("frames", i);
        const QJsonValue element = frames.at(i);
        if (!element.isObject()) {
            r.fail({}, "expected an object");
            break;
        }
        const QJsonObject object = element.toObject();
        FrameJSON frame;
        frame.imageIndex = r.optionalInteger(object, kImageIndex);
        frame.x = r.integer(object, kX);
        frame.y = r.integer(object, kY);
        frame.w = r.integer(object, kW);
        frame.h = r.integer(object, kH);
        p.frames.push_back(frame);
    }
    r.leave();

    p.duration = r.real(root, QStringLiteral("duration"));
    p.currentTime = r.real(root, QStringLiteral("currentTime"));
    p.startSilence = r.real(root, QStringLiteral("startSilence"));
    p.endSilence = r.real(root, QStringLiteral("endSilence"));
    p.transitionDuration = r.optionalReal(root, QStringLiteral("transitionDuration"));
    p.volumeBoost = r.optionalReal(root, QStringLiteral("volumeBoost"));
    p.videoFormat = r.optionalString(root, QStringLiteral("videoFormat"));
    p.fillColorR = r.optionalReal(root, QStringLiteral("fillColorR"));
    p.fillColorG = r.optionalReal(root, QStringLiteral("fillColorG"));
    p.fillColorB = r.optionalReal(root, QStringLiteral("fillColorB"));

    if (!r.ok())
        return std::nullopt;
    return p;
}
