#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

// A streaming writer of pretty-printed JSON whose members come out in the order they are written
// (QJsonDocument sorts keys, and the project file's key order is part of its format). Every "/" in
// a string is written as "\/", an unpaired surrogate as its "\u" escape (so that every QString
// reads back as itself), reals in their shortest round-trip form, whole reals without a
// fraction ("3", not "3.0"). A real that is not finite cannot be written: the writer remembers the
// failure, and result() then gives nothing, so a caller never writes half a document.
namespace platform {

class JsonWriter {
public:
    JsonWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Members of an object: the key, then exactly one value or container. The key's text must stay
    // alive until that value is written (it names the member if the value cannot be written).
    void key(QStringView name);

    void value(const QString &text);
    void value(double number);
    void value(qint64 number);
    void value(int number) { value(qint64(number)); }

    // Shortcuts for a member of an object.
    template <typename T> void member(QStringView name, const T &v) {
        key(name);
        value(v);
    }

    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // The finished text, or an empty array when a write failed or a container is still open.
    QByteArray result() const;

private:
    struct Level {
        bool isObject = false;
        qsizetype count = 0;
    };

    void beforeValue();
    void newLine();
    void open(char bracket, bool isObject);
    void close(char bracket, bool isObject);
    void fail(const QString &why);

    QByteArray m_out;
    std::vector<Level> m_levels;
    bool m_afterKey = false;
    bool m_done = false;
    QStringView m_lastKey; // names the member in an error; a key outlives the value written after it
    QString m_error;
};

} // namespace platform
