/*
 * Builds JSON text in one growing byte array, with a stack of open containers deciding where
 * commas, line breaks and indentation go. Values and opening brackets pass through beforeValue(),
 * which places them, while key() places itself and leaves a flag that its value is still due. A
 * misplaced call doesn't stop the writer: the first error is kept, later calls may go on
 * appending, and result() withholds the text. The document is complete once a value or a closing
 * bracket is written with the stack empty.
 */
#include "platform/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace platform {
namespace {
constexpr int kIndentWidth = 2;

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(QByteArray &out, char16_t unit) {
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(kHex[(unit >> shift) & 0xf]);
}

void appendEscapedByte(QByteArray &out, char c) {
    switch (c) {
    case '"':
        out.append("\\\"");
        break;
    case '\\':
        out.append("\\\\");
        break;
    case '/':
        out.append("\\/");
        break;
    case '\b':
        out.append("\\b");
        break;
    case '\f':
        out.append("\\f");
        break;
    case '\n':
        out.append("\\n");
        break;
    case '\r':
        out.append("\\r");
        break;
    case '\t':
        out.append("\\t");
        break;
    default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, pass
        // as control characters and be escaped one by one.
        if (static_cast<unsigned char>(c) < 0x20) {
            appendUnicodeEscape(out, char16_t(c));
        } else {
            out.append(c);
        }
    }
}

void appendEscaped(QByteArray &out, QStringView text) {
    out.append('"');
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) { // keys and most paths: no conversion needed
        for (const QChar c : text)
            appendEscapedByte(out, char(c.unicode()));
    } else {
        // An unpaired surrogate has no UTF-8 (it would come out as "?"): written as its escape, it
        // reads back as itself, as does every other character.
        qsizetype from = 0;
        // Writes the pending run from `from` up to `to`, converted as a whole so that surrogate
        // pairs stay together.
        const auto appendUtf8 = [&](qsizetype to) {
            for (const char c : text.sliced(from, to - from).toUtf8())
                appendEscapedByte(out, c);
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!c.isSurrogate())
                continue;
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                // Steps over the low half too, or the next turn would take it for an unpaired one.
                ++i;
                continue;
            }
            appendUtf8(i);
            appendUnicodeEscape(out, c.unicode());
            from = i + 1;
        }
        appendUtf8(text.size());
    }
    out.append('"');
}
} // namespace

JsonWriter::JsonWriter() {
    m_out.reserve(4096);
}

void JsonWriter::fail(const QString &why) {
    // Later errors are often consequences of the first, so only the first is kept.
    if (m_error.isEmpty())
        m_error = why;
}

void JsonWriter::newLine() {
    m_out.append('\n');
    static constexpr char kSpaces[] = "                                ";
    for (qsizetype left = qsizetype(m_levels.size()) * kIndentWidth; left > 0;) {
        // Deep nesting takes several rounds; the 1 taken off is the literal's terminating zero.
        const qsizetype n = std::min<qsizetype>(left, sizeof kSpaces - 1);
        m_out.append(kSpaces, n);
        left -= n;
    }
}

// Places the next value: after its key inside an object, on a line of its own inside an array.
void JsonWriter::beforeValue() {
    // key() has already written the comma, the line break and the colon.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty()) {
        if (m_done)
            fail(QStringLiteral("egy JSON-dokumentum csak egy értéket tartalmazhat"));
        return;
    }
    Level &level = m_levels.back();
    if (level.isObject) {
        fail(QStringLiteral("egy objektum minden tagjának kulcs kell"));
        return;
    }
    if (level.count++ > 0)
        m_out.append(',');
    newLine();
}

void JsonWriter::key(QStringView name) {
    if (m_levels.empty() || !m_levels.back().isObject || m_afterKey) {
        fail(QStringLiteral("kulcs csak objektumon belül, az értéke előtt állhat"));
        return;
    }
    Level &level = m_levels.back();
    if (level.count++ > 0)
        m_out.append(',');
    newLine();
    appendEscaped(m_out, name);
    m_out.append(" : ");
    m_afterKey = true;
    m_lastKey = name;
}

void JsonWriter::open(char bracket, bool isObject) {
    beforeValue();
    m_out.append(bracket);
    m_levels.push_back({isObject, 0});
}

void JsonWriter::close(char bracket, bool isObject) {
    // A key still waiting for its value also blocks the closing.
    if (m_levels.empty() || m_levels.back().isObject != isObject || m_afterKey) {
        fail(QStringLiteral("egy JSON-tároló lezárása nem illik a nyitásához"));
        return;
    }
    // Read before the level is popped. The pop comes before newLine() so that the bracket lines up
    // with the line that opened the container; an empty one stays "{}" or "[]".
    const bool hadMembers = m_levels.back().count > 0;
    m_levels.pop_back();
    if (hadMembers)
        newLine();
    m_out.append(bracket);
    if (m_levels.empty())
        m_done = true;
}

void JsonWriter::beginObject() {
    open('{', true);
}
void JsonWriter::endObject() {
    close('}', true);
}
void JsonWriter::beginArray() {
    open('[', false);
}
void JsonWriter::endArray() {
    close(']', false);
}

void JsonWriter::value(const QString &text) {
    beforeValue();
    appendEscaped(m_out, text);
    if (m_levels.empty())
        m_done = true;
}

void JsonWriter::value(double number) {
    if (!std::isfinite(number)) {
        // Both arguments go in with one arg() call, so a key that itself contains "%1" is left as
        // it is.
        fail(QStringLiteral("a(z) „%2” értéke (%1) nem véges szám, ezért nem írható JSON-ba")
                 .arg(std::isnan(number) ? QStringLiteral("nan")
                      : number < 0       ? QStringLiteral("-inf")
                                         : QStringLiteral("inf"),
                      m_lastKey.toString()));
        return;
    }
    beforeValue();
    // The shortest text that reads back to the same double; a whole number has no fraction.
    char buffer[64];
    // to_chars writes no terminating zero, hence the length from its end pointer. The longest
    // shortest form of a double has 24 characters, so the buffer can't run out.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    m_out.append(buffer, end - buffer);
    if (m_levels.empty())
        m_done = true;
}

void JsonWriter::value(qint64 number) {
    beforeValue();
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    m_out.append(buffer, end - buffer);
    if (m_levels.empty())
        m_done = true;
}

QByteArray JsonWriter::result() const {
    // Also empty when nothing was written at all.
    if (failed() || !m_levels.empty() || m_afterKey || !m_done)
        return {};
    return m_out + '\n';
}

} // namespace platform
