#include "Process/TerminalOutput.h"

#include "Platform/GraphemeText.h"

namespace corvane {

namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kBs = 0x08;
constexpr char32_t kTab = 0x09;
constexpr char32_t kLf = 0x0A;
constexpr char32_t kCr = 0x0D;
constexpr char32_t kDel = 0x7F;
constexpr char32_t kC1Csi = 0x9B;
constexpr char32_t kC1St = 0x9C;
constexpr char32_t kC1Osc = 0x9D;

// Reads input as code points; an unpaired surrogate counts as one scalar of its own.
class ScalarReader {
public:
    explicit ScalarReader(const QString& text) : m_data(text.constData()), m_size(text.size()) {}

    bool atEnd() const { return m_pos >= m_size; }

    char32_t peek(qsizetype* width = nullptr) const {
        const QChar first = m_data[m_pos];
        if (first.isHighSurrogate() && m_pos + 1 < m_size && m_data[m_pos + 1].isLowSurrogate()) {
            if (width)
                *width = 2;
            return QChar::surrogateToUcs4(first, m_data[m_pos + 1]);
        }
        if (width)
            *width = 1;
        return first.unicode();
    }

    char32_t next() {
        qsizetype width = 1;
        const char32_t value = peek(&width);
        m_pos += width;
        return value;
    }

private:
    const QChar* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Removes the last user-perceived character of `out`.
void removeLastGrapheme(QString& out) {
    const qsizetype size = out.size();
    if (size == 0)
        return;
    const char16_t last = out.at(size - 1).unicode();
    // Plain ASCII after a character that cannot start or extend a cluster is a cluster by itself.
    if (last < 0x80 && (size == 1 || out.at(size - 2).unicode() < 0x300)) {
        out.chop(1);
        return;
    }
    out.truncate(previousGraphemeBoundary(out, size));
}

void appendScalar(QString& out, char32_t scalar) {
    if (scalar > 0xFFFF) {
        out.append(QChar::highSurrogate(scalar));
        out.append(QChar::lowSurrogate(scalar));
    } else {
        out.append(QChar(static_cast<char16_t>(scalar)));
    }
}

} // namespace

QString plainTerminalText(const QString& text) {
    if (text.isEmpty())
        return {};
    QString out;
    out.reserve(text.size());
    ScalarReader reader(text);
    // Everything up to and including a control sequence's final character.
    const auto skipControlSequence = [&reader] {
        while (!reader.atEnd()) {
            const char32_t s = reader.next();
            if (s >= 0x40 && s <= 0x7E)
                break;
        }
    };
    // An operating-system command ends at BEL or at a string terminator (ESC backslash, or its C1 form).
    const auto skipOperatingSystemCommand = [&reader] {
        while (!reader.atEnd()) {
            const char32_t s = reader.next();
            if (s == kBel || s == kC1St)
                break;
            if (s == kEsc && !reader.atEnd() && reader.peek() == U'\\') {
                reader.next();
                break;
            }
        }
    };
    while (!reader.atEnd()) {
        const char32_t c = reader.next();
        if (c == kCr) {
            out.append(QChar(kLf));
            if (!reader.atEnd() && reader.peek() == kLf)
                reader.next();
            continue;
        }
        if (c == kEsc) {
            if (reader.atEnd())
                break;
            const char32_t kind = reader.next();
            if (kind == U'[')
                skipControlSequence();
            else if (kind == U']')
                skipOperatingSystemCommand();
            continue;
        }
        if (c == kC1Csi) {
            skipControlSequence();
            continue;
        }
        if (c == kC1Osc) {
            skipOperatingSystemCommand();
            continue;
        }
        if (c == kBs || c == kDel) {
            removeLastGrapheme(out);
            continue;
        }
        if (c == kTab || c == kLf) {
            out.append(QChar(c));
            continue;
        }
        // C0 and C1 controls: a terminal would act on them, a chat or a window shows them as boxes.
        if (c < 0x20 || (c >= 0x80 && c <= 0x9F))
            continue;
        appendScalar(out, c);
    }
    return out;
}

QString normalizeTerminalOutput(const QString& text) {
    return plainTerminalText(text).trimmed();
}

} // namespace corvane
