/*
 * Turns a project into JSON text and back. Writing walks the project once and asks the writer for
 * its verdict at the end. Reading moves one cursor over the text: object() and array() handle the
 * punctuation and hand each value to a callback, which must leave the cursor just past it. The
 * callbacks choose a typed reader by key and pass over unknown keys. Strings are read in two
 * steps, a scan that checks them and a decoding that relies on the check. A project is returned
 * only when the whole text is well formed and the required keys are there.
 */
#include "project/ProjectJSON.h"

#include "platform/JsonWriter.h"

#include "model/Frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

using ProjectJSON = VideoEditorViewModel::ProjectJSON;
using ImagePathInfo = VideoEditorViewModel::ImagePathInfo;
using FrameJSON = VideoEditorViewModel::FrameJSON;

// --- Encoding ------------------------------------------------------------------------------------

namespace {
// An absent value writes no key at all rather than a null; the decoder treats both alike.
template <typename T>
void optionalMember(platform::JsonWriter &w, QStringView key, const std::optional<T> &v) {
    if (v)
        w.member(key, *v);
}
} // namespace

// Members come out in the order of the calls below. The writer is asked once, at the end, whether
// something failed, and then no partial text is returned.
std::optional<QByteArray> ProjectJSON::encode(QString *error) const {
    platform::JsonWriter w;
    w.beginObject();
    optionalMember(w, u"audioPath", audioPath);
    optionalMember(w, u"originalAudioPath", originalAudioPath);
    // This array and the frames are written even when empty, since decode() accepts an empty list
    // but refuses a missing one.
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
// JSON text (RFC 8259) read straight into the project, without a document tree in between: the
// frame list is counted before any of it is kept, and a number is judged on its digits as written,
// not after it went through a double. Every error stops the reading at once; the first one is put
// into words, named by its place in the text or in the project.
class Decoder {
public:
    // Keeps pointers into the text and to the error, so both must outlive the decoder. error may
    // be null.
    Decoder(const QByteArray &text, QString *error)
        : m_begin(text.constData())
        , m_p(m_begin)
        , m_end(m_begin + text.size())
        , m_error(error) {}

    std::optional<ProjectJSON> run();

private:
    // A number token as written.
    struct Number {
        std::string_view text;
    };

    // --- Errors
    bool syntax(const char *why) {
        // Only the first error is worded: an outer call that reports again on the way out finds
        // m_ok false and leaves the message alone.
        if (m_ok && m_error)
            *m_error = QStringLiteral("not JSON at offset %1: %2").arg(m_p - m_begin).arg(QLatin1String(why));
        m_ok = false;
        return false;
    }
    // Names the place by the current array element and the key: element 3 of frames with the key x
    // gives "frames[3].x", with an empty key "frames[3]", and outside an array the key stands
    // alone. Returns false so that readers can return the call itself.
    bool fail(std::string_view key, const char *why) {
        if (m_ok && m_error) {
            QString where =
                m_array ? QStringLiteral("%1[%2]").arg(QLatin1String(m_array)).arg(m_index) : QString();
            if (!key.empty())
                where += (where.isEmpty() ? QString() : QStringLiteral(".")) +
                         QString::fromUtf8(key.data(), qsizetype(key.size()));
            *m_error = QStringLiteral("%1: %2").arg(where, QLatin1String(why));
        }
        m_ok = false;
        return false;
    }
    // Members read from now on belong to element `index` of the array `array` (none: the root).
    void enter(const char *array, qsizetype index) {
        m_array = array;
        m_index = index;
    }
    void leave() { m_array = nullptr; }

    // --- Lexing
    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    // Gives NUL at the end, so comparisons need no bounds check. A NUL byte in the text looks the
    // same, so atEnd() decides where the difference matters.
    char peek() const { return m_p != m_end ? *m_p : '\0'; }
    bool atEnd() const { return m_p == m_end; }
    bool literal(std::string_view word) {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return syntax("an unknown word");
        m_p += word.size();
        return true;
    }
    // True only when a whole null was consumed. A broken word such as nul records the error and
    // gives false; the callers then go on to skipValue(), which fails at the same place without
    // changing the message.
    bool isNullHere() {
        if (peek() != 'n')
            return false;
        return literal("null");
    }
    bool scanString(std::string_view *raw, bool *plain);
    bool decodeString(std::string_view raw, bool plain, QString *out);
    bool scanNumber(Number *number);
    bool skipValue(int depth);

    // A key, in UTF-8: the raw text when it has no escape, else decoded into *storage.
    bool readKey(std::string_view *key, std::string *storage);
    // Walks an object from its "{": `member` reads the value of each key and gives false on error.
    template <typename Member> bool object(Member &&member);
    // Walks an array from its "[": `element` reads each element and gives false on error.
    template <typename Element> bool array(Element &&element);

    // --- Typed values, read at the start of the value of `key`; a null gives none.
    bool real(std::string_view key, std::optional<double> *out);
    bool integer(std::string_view key, std::optional<qint64> *out);
    bool string(std::string_view key, std::optional<QString> *out);
    bool countElements(qint64 limit, qint64 *count);

    bool page(ImagePathInfo *page);
    bool frame(FrameJSON *frame);

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    QString *m_error;
    bool m_ok = true;
    const char *m_array = nullptr;
    qsizetype m_index = 0;
};

// Far more than the format's own three levels, and little enough for the stack.
constexpr int kMaxDepth = 512;

// The length of the UTF-8 sequence at p (shortest form, no surrogate, at most U+10FFFF), or 0.
int utf8Length(const unsigned char *p, const unsigned char *end) {
    // True when byte i exists and lies in the range. The tests below run left to right, so byte 2
    // is looked at only after byte 1 has passed.
    const auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char c = p[0];
    // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second byte carries the limits: after E0 anything below A0 would be overlong, after
        // ED anything above 9F a surrogate (U+D800 would be ED A0 80).
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// -1 marks a character that is no hex digit; scanString() tests for it, so decodeString() can add
// the values up unchecked.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// From the opening quote to past the closing one. *raw is the text between the quotes; *plain
// tells that it is ASCII without escapes, the same in UTF-8 as written.
bool Decoder::scanString(std::string_view *raw, bool *plain) {
    // The caller has already seen the opening quote; it is not checked here. Nothing is copied
    // either, so a string that is only skipped costs no allocation.
    ++m_p;
    const char *start = m_p;
    bool isPlain = true;
    while (true) {
        if (m_p == m_end)
            return syntax("a string is not closed");
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"')
            break;
        if (c < 0x20)
            return syntax("a control character inside a string");
        if (c == '\\') {
            isPlain = false;
            ++m_p;
            // At the end of the text peek() gives NUL, which lands in the default case: a trailing
            // backslash is an error, not a read past the end.
            switch (peek()) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                ++m_p;
                break;
            case 'u':
                ++m_p;
                for (int i = 0; i < 4; ++i, ++m_p)
                    if (m_p == m_end || hexValue(*m_p) < 0)
                        return syntax("a malformed \\u escape");
                break;
            default:
                return syntax("an unknown escape");
            }
        } else if (c >= 0x80) {
            isPlain = false;
            const int length = utf8Length(reinterpret_cast<const unsigned char *>(m_p),
                                          reinterpret_cast<const unsigned char *>(m_end));
            if (length == 0)
                return syntax("a string that is not UTF-8");
            m_p += length;
        } else {
            ++m_p;
        }
    }
    *raw = std::string_view(start, size_t(m_p - start));
    *plain = isPlain;
    ++m_p;
    return true;
}

// Appends UTF-8 already known to be well formed, character by character. QString::fromUtf8 would
// take a U+FEFF at the start of the text for a byte-order mark and drop it, and every stretch
// between escapes starts one: a path component that begins with it would lose it.
void appendUtf8(QString *out, const char *from, const char *to) {
    const auto *p = reinterpret_cast<const unsigned char *>(from);
    const auto *end = reinterpret_cast<const unsigned char *>(to);
    while (p != end) {
        // The length marker is masked off the first byte, and each further byte adds six bits: E2
        // 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t c = *p;
        int length = 1;
        if (c >= 0xF0) {
            c &= 0x07;
            length = 4;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            length = 3;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            length = 2;
        }
        for (int i = 1; i < length; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        p += length;
        if (c >= 0x10000) {
            out->append(QChar(QChar::highSurrogate(c)));
            out->append(QChar(QChar::lowSurrogate(c)));
        } else {
            out->append(QChar(char16_t(c)));
        }
    }
}

// The text of a string scanned before; its escapes and UTF-8 are known to be well formed.
bool Decoder::decodeString(std::string_view raw, bool plain, QString *out) {
    if (plain) {
        *out = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
        return true;
    }
    out->clear();
    // Enough for the whole result: no escape or UTF-8 sequence yields more UTF-16 units than it
    // has bytes.
    out->reserve(qsizetype(raw.size()));
    const char *p = raw.data(), *end = p + raw.size();
    while (p != end) {
        const char *run = p;
        while (p != end && *p != '\\')
            ++p;
        appendUtf8(out, run, p);
        if (p == end)
            break;
        // p is on a backslash: it is skipped and the letter after it taken. No bounds test is
        // needed, as scanString() saw each escape complete.
        ++p;
        switch (*p++) {
        case 'b':
            out->append(QChar(u'\b'));
            break;
        case 'f':
            out->append(QChar(u'\f'));
            break;
        case 'n':
            out->append(QChar(u'\n'));
            break;
        case 'r':
            out->append(QChar(u'\r'));
            break;
        case 't':
            out->append(QChar(u'\t'));
            break;
        case 'u': {
            // Four hex digits, the most significant first: 00e9 runs through 0, 0 and 14 and ends
            // at 14 * 16 + 9 = 233.
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i)
                unit = char16_t(unit * 16 + hexValue(*p++));
            out->append(QChar(unit)); // a pair of escaped surrogates joins up in UTF-16 by itself
            break;
        }
        default:
            out->append(QLatin1Char(p[-1]));
            break; // " \ /
        }
    }
    return true;
}

// Checks the form of a number and marks its text; real() and integer() work out the value.
// skipValue() also sends every byte here that starts no other value, so a stray character is
// reported as a malformed number.
bool Decoder::scanNumber(Number *number) {
    const char *start = m_p;
    const auto digits = [&] {
        const char *from = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p != from;
    };
    if (peek() == '-')
        ++m_p;
    // A leading 0 stands alone: 012 yields the token 0, and the caller then meets the 1 where it
    // expects a comma or an end.
    if (peek() == '0')
        ++m_p;
    else if (!digits())
        return syntax("a malformed number");
    if (peek() == '.') {
        ++m_p;
        if (!digits())
            return syntax("a malformed number");
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_p;
        if (peek() == '+' || peek() == '-')
            ++m_p;
        if (!digits())
            return syntax("a malformed number");
    }
    number->text = std::string_view(start, size_t(m_p - start));
    return true;
}

// Checks a value of any kind and passes over it, keeping nothing; unknown keys and values of the
// wrong type come through here. depth grows with each object or array entered and bounds the
// recursion.
bool Decoder::skipValue(int depth) {
    if (depth > kMaxDepth)
        return syntax("nested too deeply");
    switch (peek()) {
    case '{':
        return object([&](std::string_view) { return skipValue(depth + 1); });
    case '[':
        return array([&](qsizetype) { return skipValue(depth + 1); });
    case '"': {
        std::string_view raw;
        bool plain = false;
        return scanString(&raw, &plain);
    }
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default: {
        Number number;
        return scanNumber(&number);
    }
    }
}

bool Decoder::readKey(std::string_view *key, std::string *storage) {
    if (peek() != '"')
        return syntax("expected a key");
    std::string_view raw;
    bool plain = false;
    if (!scanString(&raw, &plain))
        return false;
    if (plain) {
        *key = raw;
        return true;
    }
    QString decoded;
    decodeString(raw, plain, &decoded);
    *storage = decoded.toStdString();
    *key = *storage;
    return true;
}

// The cursor must be on the opening brace. member has to leave it just past the value, since the
// next byte after any spaces must be a comma or the closing brace. A repeated key is handed on
// each time.
template <typename Member> bool Decoder::object(Member &&member) {
    ++m_p;
    skipSpace();
    if (peek() == '}') {
        ++m_p;
        return true;
    }
    while (true) {
        // A decoded key lives as long as its member is read: values nest objects with keys of their own.
        std::string decodedKey;
        std::string_view key;
        if (!readKey(&key, &decodedKey))
            return false;
        skipSpace();
        if (peek() != ':')
            return syntax("expected a colon");
        ++m_p;
        skipSpace();
        if (!member(key))
            return false;
        skipSpace();
        if (peek() == ',') {
            ++m_p;
            skipSpace();
        } else if (peek() == '}') {
            ++m_p;
            return true;
        } else {
            return syntax("expected a comma or the end of an object");
        }
    }
}

// Works like object(), with an index from 0 in place of the key. After a comma the element is read
// without looking for a bracket, so a trailing comma fails in the element's own reader.
template <typename Element> bool Decoder::array(Element &&element) {
    ++m_p;
    skipSpace();
    if (peek() == ']') {
        ++m_p;
        return true;
    }
    for (qsizetype index = 0;; ++index) {
        if (!element(index))
            return false;
        skipSpace();
        if (peek() == ',') {
            ++m_p;
            skipSpace();
        } else if (peek() == ']') {
            ++m_p;
            return true;
        } else {
            return syntax("expected a comma or the end of an array");
        }
    }
}

bool Decoder::real(std::string_view key, std::optional<double> *out) {
    // A null clears the value, so a repeated key that ends with null counts as absent.
    if (isNullHere()) {
        out->reset();
        return m_ok;
    }
    const char c = peek();
    // A value of another type is walked first, so that broken JSON inside it is reported as such;
    // only a well-formed one gets the type error.
    if (c != '-' && (c < '0' || c > '9'))
        return skipValue(0) && fail(key, "expected a number");
    Number number;
    if (!scanNumber(&number))
        return false;
    const char *first = number.text.data(), *last = first + number.text.size();
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars gives the same code for too large and too small, so the place of the first
    // significant digit has to tell which it was.
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double rounds to zero, as any decimal rounds to its nearest double; too
        // large has no double at all.
        // The value is 0.d… × 10^(magnitude + exponent), d being its first digit that is not zero.
        const bool negative = *first == '-';
        const char *p = first + (negative ? 1 : 0);
        // For 250e400 the magnitude is 3 and the sum 403, so the number is refused; for 0.004e-400
        // it is -2 and the sum -402, so it becomes zero.
        qint64 magnitude = 0;
        bool seenDigit = false;
        for (; p != last && *p >= '0' && *p <= '9'; ++p)
            if (seenDigit || *p != '0') {
                seenDigit = true;
                ++magnitude;
            }
        if (!seenDigit && p != last && *p == '.')
            for (++p; p != last && *p == '0'; ++p)
                --magnitude;
        // Capped while it is summed up, so that a very long exponent cannot overflow; the sign is
        // applied afterwards.
        qint64 exponent = 0;
        const char *e = std::find_if(first, last, [](char ch) { return ch == 'e' || ch == 'E'; });
        if (e != last) {
            const bool minus = e + 1 != last && e[1] == '-';
            for (const char *d = e + 1; d != last; ++d)
                if (*d >= '0' && *d <= '9')
                    exponent = std::min<qint64>(exponent * 10 + (*d - '0'), 1'000'000'000);
            if (minus)
                exponent = -exponent;
        }
        if (magnitude + exponent > 0)
            return fail(key, "a number beyond the range of a real");
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != last) {
        return fail(key, "expected a number");
    }
    *out = value;
    return true;
}

// Accepts any notation with a whole value: 1.50e2 has exponent 2 and two decimals, so digits 150
// and scale 0; stripping the zero makes 15 and scale 1, and the result is 150. For 1.5 the scale
// stays at -1 and the number is refused.
bool Decoder::integer(std::string_view key, std::optional<qint64> *out) {
    if (isNullHere()) {
        out->reset();
        return m_ok;
    }
    const char c = peek();
    if (c != '-' && (c < '0' || c > '9'))
        return skipValue(0) && fail(key, "expected an integer");
    Number number;
    if (!scanNumber(&number))
        return false;
    // The value is digits × 10^scale, digits being those of the integer part and the fraction.
    std::string_view t = number.text;
    const bool negative = t.front() == '-';
    if (negative)
        t.remove_prefix(1);
    const size_t e = t.find_first_of("eE");
    qint64 scale = 0;
    if (e != std::string_view::npos) {
        std::string_view exp = t.substr(e + 1);
        const bool minus = exp.front() == '-';
        if (exp.front() == '-' || exp.front() == '+')
            exp.remove_prefix(1);
        for (char d : exp)
            scale = std::min<qint64>(scale * 10 + (d - '0'), 1'000'000'000);
        if (minus)
            scale = -scale;
        t = t.substr(0, e);
    }
    std::string digits;
    digits.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == '.')
            scale -= qint64(t.size() - i - 1);
        else
            digits.push_back(t[i]);
    // Zero in any spelling (-0, 0.00, 0e5) ends here. Past this point digits holds a nonzero
    // digit, which is what stops the loop that strips trailing zeros.
    const size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        *out = 0;
        return true;
    }
    digits.erase(0, lead);
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    // With the trailing zeros gone, a negative scale means that a nonzero digit stands behind the
    // decimal point.
    if (scale < 0)
        return fail(key, "expected an integer");
    // The largest qint64 has 19 digits. This comes before the zeros are appended, or 1e1000000000
    // would build a string of a billion characters.
    if (qint64(digits.size()) + scale > 19)
        return fail(key, "an integer beyond 64 bits");
    digits.append(size_t(scale), '0');
    quint64 magnitude = 0;
    for (char d : digits) {
        if (magnitude > (std::numeric_limits<quint64>::max() - quint64(d - '0')) / 10)
            return fail(key, "an integer beyond 64 bits");
        magnitude = magnitude * 10 + quint64(d - '0');
    }
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max());
    // The negative side reaches one further: -9223372036854775808 passes, the same number without
    // its sign does not. Negating it as unsigned avoids a signed overflow.
    if (magnitude > kLimit + (negative ? 1 : 0))
        return fail(key, "an integer beyond 64 bits");
    *out = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

bool Decoder::string(std::string_view key, std::optional<QString> *out) {
    if (isNullHere()) {
        out->reset();
        return m_ok;
    }
    if (peek() != '"')
        return skipValue(0) && fail(key, "expected a string");
    std::string_view raw;
    bool plain = false;
    if (!scanString(&raw, &plain))
        return false;
    QString text;
    decodeString(raw, plain, &text);
    *out = std::move(text);
    return true;
}

// Counts the elements of the array that starts here, without keeping any, and stops past `limit`;
// the reading goes on from where it began.
bool Decoder::countElements(qint64 limit, qint64 *count) {
    const char *start = m_p;
    *count = 0;
    const bool ok = array([&](qsizetype) {
        // Stops without recording an error, so m_ok stays true; a count above the limit is how the
        // caller learns that there are too many.
        if (++*count > limit) {
            return false;
        }
        return skipValue(1);
    });
    if (!ok && *count <= limit)
        return false; // a syntax error, reported already
    m_p = start;
    return true;
}

// Reads one page object. path must be there and not null, the page numbers may be missing, and
// unknown keys are passed over.
bool Decoder::page(ImagePathInfo *page) {
    std::optional<QString> path;
    const bool read = object([&](std::string_view key) {
        if (key == "path")
            return string(key, &path);
        if (key == "pageNumber")
            return integer(key, &page->pageNumber);
        if (key == "pairedPageNumber")
            return integer(key, &page->pairedPageNumber);
        return skipValue(2);
    });
    if (!read)
        return false;
    if (!path)
        return fail("path", "a required key is missing");
    page->path = std::move(*path);
    return true;
}

bool Decoder::frame(FrameJSON *frame) {
    // Optional, so that a missing or null member is told from a 0.
    std::optional<qint64> x, y, w, h;
    const bool read = object([&](std::string_view key) {
        // Another single letter leaves the switch without a match and is skipped as unknown.
        if (key.size() == 1) {
            switch (key.front()) {
            case 'x':
                return integer(key, &x);
            case 'y':
                return integer(key, &y);
            case 'w':
                return integer(key, &w);
            case 'h':
                return integer(key, &h);
            }
        }
        if (key == "imageIndex")
            return integer(key, &frame->imageIndex);
        return skipValue(2);
    });
    if (!read)
        return false;
    const std::pair<const char *, const std::optional<qint64> *> required[] = {
        {"x", &x}, {"y", &y}, {"w", &w}, {"h", &h}};
    for (const auto &[key, value] : required)
        if (!*value)
            return fail(key, "a required key is missing");
    *frame = FrameJSON{frame->imageIndex, *x, *y, *w, *h};
    return true;
}

// Reads the root object, then checks that nothing follows it and that the required keys came. Keys
// may stand in any order, and the last of a repeated key counts.
std::optional<ProjectJSON> Decoder::run() {
    ProjectJSON p;
    std::optional<double> duration, currentTime, startSilence, endSilence;
    bool hasPages = false, hasFrames = false;

    // A byte-order mark before the text is no part of it (editors on some systems write one).
    if (std::string_view(m_p, size_t(m_end - m_p)).starts_with("\xEF\xBB\xBF"))
        m_p += 3;
    skipSpace();
    // Another top-level value is still read through, so that the message tells text that is not
    // JSON from JSON of the wrong kind. When skipValue() has reported an error already, the last
    // syntax() call changes nothing.
    if (peek() != '{') {
        if (atEnd())
            syntax("no value");
        else if (skipValue(0) && (skipSpace(), atEnd()) && m_error)
            *m_error = QStringLiteral("the top level is not an object");
        else
            syntax("garbage after the value");
        return std::nullopt;
    }
    const bool read = object([&](std::string_view key) {
        if (key == "imagePaths") {
            // A repeated key starts the list over, and a final null leaves it missing.
            p.imagePaths.clear();
            hasPages = false;
            if (isNullHere())
                return m_ok;
            if (peek() != '[')
                return skipValue(1) && fail(key, "expected an array");
            hasPages = array([&](qsizetype index) {
                enter("imagePaths", index);
                if (peek() != '{')
                    return skipValue(2) && fail({}, "expected an object");
                ImagePathInfo info;
                if (!page(&info))
                    return false;
                p.imagePaths.append(std::move(info));
                return true;
            });
            // Back to the root, so that later errors are named by their key alone.
            leave();
            return hasPages;
        }
        if (key == "frames") {
            p.frames.clear();
            hasFrames = false;
            if (isNullHere())
                return m_ok;
            if (peek() != '[')
                return skipValue(1) && fail(key, "expected an array");
            // A timeline holds at most a day: a longer list is refused before any of it is kept.
            qint64 count = 0;
            // The list is walked twice: this pass finds its length and any broken JSON, and
            // array() below then reads it again from the same bracket.
            if (!countElements(Frames::kMaxFrameCount, &count))
                return false;
            if (count > Frames::kMaxFrameCount)
                return fail(key, "more frames than a day-long timeline holds");
            p.frames.reserve(size_t(count));
            hasFrames = array([&](qsizetype index) {
                enter("frames", index);
                if (peek() != '{')
                    return skipValue(2) && fail({}, "expected an object");
                FrameJSON f;
                if (!frame(&f))
                    return false;
                p.frames.push_back(f);
                return true;
            });
            leave();
            return hasFrames;
        }
        if (key == "audioPath")
            return string(key, &p.audioPath);
        if (key == "originalAudioPath")
            return string(key, &p.originalAudioPath);
        if (key == "duration")
            return real(key, &duration);
        if (key == "currentTime")
            return real(key, &currentTime);
        if (key == "startSilence")
            return real(key, &startSilence);
        if (key == "endSilence")
            return real(key, &endSilence);
        if (key == "transitionDuration")
            return real(key, &p.transitionDuration);
        if (key == "volumeBoost")
            return real(key, &p.volumeBoost);
        if (key == "videoFormat")
            return string(key, &p.videoFormat);
        if (key == "fillColorR")
            return real(key, &p.fillColorR);
        if (key == "fillColorG")
            return real(key, &p.fillColorG);
        if (key == "fillColorB")
            return real(key, &p.fillColorB);
        // Unknown keys are ignored, but their values still have to be well-formed JSON.
        return skipValue(1);
    });
    if (!read)
        return std::nullopt;
    skipSpace();
    if (!atEnd()) {
        syntax("garbage after the value");
        return std::nullopt;
    }
    // An empty list counts as present, a null one does not. The first gap in this order is the one
    // reported, and fail() clears m_ok for the test below.
    if (!hasPages)
        fail("imagePaths", "a required key is missing");
    else if (!hasFrames)
        fail("frames", "a required key is missing");
    else if (!duration)
        fail("duration", "a required key is missing");
    else if (!currentTime)
        fail("currentTime", "a required key is missing");
    else if (!startSilence)
        fail("startSilence", "a required key is missing");
    else if (!endSilence)
        fail("endSilence", "a required key is missing");
    if (!m_ok)
        return std::nullopt;
    p.duration = *duration;
    p.currentTime = *currentTime;
    p.startSilence = *startSilence;
    p.endSilence = *endSilence;
    return p;
}
} // namespace

std::optional<ProjectJSON> ProjectJSON::decode(const QByteArray &text, QString *error) {
    return Decoder(text, error).run();
}
