#include "IniFormat.h"

#include <cstdint>
#include <limits>

namespace IniFormat {

namespace {

constexpr char LineEnd[] = "\r\n";
constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");

bool IsQuote(char c) noexcept
{
    return c == '"' || c == '\'';
}

char AsciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Value of one digit in base 10 or 16, or -1 when c is not a digit of that base.
int DigitValue(char c, int base) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16) {
        const char lower = AsciiLower(c);
        if (lower >= 'a' && lower <= 'f')
            return lower - 'a' + 10;
    }
    return -1;
}

// The first CR, LF or NUL in text and its name, for the error messages.
QString LineBreakProblem(QByteArrayView text, const QString& what)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* name = c == '\r'   ? "改行文字 (CR) "
                           : c == '\n' ? "改行文字 (LF) "
                           : c == '\0' ? " NUL 文字"
                                       : nullptr;
        if (name)
            return QStringLiteral("%1の %2 バイト目に%3があります").arg(what).arg(i + 1).arg(QString::fromUtf8(name));
    }
    return {};
}

QString BlankEdgeProblem(QByteArrayView name, const QString& what)
{
    if (!name.isEmpty() && (IsBlank(name.front()) || IsBlank(name.back())))
        return QStringLiteral("%1の前後に空白があります").arg(what);
    return {};
}

// The line's text for parsing: line 0 without a UTF-8 byte order mark.
QByteArrayView LineText(QByteArrayView content, const QList<TLine>& lines, qsizetype index)
{
    const TLine& line = lines[index];
    QByteArrayView text = content.sliced(line.Begin, line.TextEnd - line.Begin);
    if (index == 0 && text.startsWith(ByteOrderMark))
        text = text.sliced(ByteOrderMark.size());
    return text;
}

} // namespace

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArrayView TrimBlanks(QByteArrayView text) noexcept
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool NamesEqual(QByteArrayView a, QByteArrayView b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::optional<int> ParseInteger(QByteArrayView text) noexcept
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i]))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    // The magnitude may reach 2^31 (for -2147483648); stop as soon as it is past that.
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > Limit)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

QByteArray ValueFromText(QByteArrayView rawText)
{
    QByteArrayView value = TrimBlanks(rawText);
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.first(std::min(value.size(), MaxStringLength)).toByteArray();
}

QByteArray TextForValue(QByteArrayView value)
{
    if (value.isEmpty())
        return {};
    const bool needsQuotes =
        IsBlank(value.front()) || IsBlank(value.back()) || IsQuote(value.front()) || IsQuote(value.back());
    if (!needsQuotes)
        return value.toByteArray();
    QByteArray quoted;
    quoted.reserve(value.size() + 2);
    quoted.append('"').append(value).append('"');
    return quoted;
}

QString SectionNameProblem(QByteArrayView name)
{
    const QString what = QStringLiteral("セクション名");
    if (name.isEmpty())
        return QStringLiteral("セクション名が空です");
    if (QString problem = LineBreakProblem(name, what); !problem.isEmpty())
        return problem;
    return BlankEdgeProblem(name, what);
}

QString KeyNameProblem(QByteArrayView name)
{
    const QString what = QStringLiteral("キー名");
    if (name.isEmpty())
        return QStringLiteral("キー名が空です");
    if (QString problem = LineBreakProblem(name, what); !problem.isEmpty())
        return problem;
    if (name.contains('='))
        return QStringLiteral("キー名に「=」があります");
    if (name.front() == ';' || name.front() == '[')
        return QStringLiteral("キー名が「;」または「[」で始まっています");
    return BlankEdgeProblem(name, what);
}

QString ValueProblem(QByteArrayView value)
{
    return LineBreakProblem(value, QStringLiteral("値"));
}

QList<TLine> SplitLines(QByteArrayView content)
{
    QList<TLine> lines;
    qsizetype begin = 0;
    while (begin < content.size()) {
        const qsizetype newline = content.indexOf('\n', begin);
        if (newline < 0) {
            lines.append({begin, content.size(), content.size()});
            break;
        }
        const qsizetype textEnd = (newline > begin && content[newline - 1] == '\r') ? newline - 1 : newline;
        lines.append({begin, textEnd, newline + 1});
        begin = newline + 1;
    }
    return lines;
}

TParsedLine ParseLine(QByteArrayView text)
{
    TParsedLine parsed;
    const QByteArrayView trimmed = TrimBlanks(text);
    if (trimmed.isEmpty()) {
        parsed.Kind = TLineKind::Blank;
        return parsed;
    }
    if (trimmed.front() == ';') {
        parsed.Kind = TLineKind::Comment;
        return parsed;
    }
    if (trimmed.front() == '[') {
        const qsizetype close = trimmed.lastIndexOf(']');
        if (close > 0) {
            parsed.Kind = TLineKind::Section;
            parsed.Name = TrimBlanks(trimmed.sliced(1, close - 1));
        }
        return parsed;
    }
    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return parsed;
    const QByteArrayView name = TrimBlanks(text.first(equals));
    if (name.isEmpty())
        return parsed;
    parsed.Kind = TLineKind::Key;
    parsed.Name = name;
    parsed.RawValue = text.sliced(equals + 1);
    qsizetype valueBegin = equals + 1;
    while (valueBegin < text.size() && IsBlank(text[valueBegin]))
        ++valueBegin;
    parsed.ValueBegin = valueBegin;
    return parsed;
}

TKeyPlace FindKey(QByteArrayView content, const QList<TLine>& lines, QByteArrayView section, QByteArrayView key)
{
    TKeyPlace place;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TParsedLine parsed = ParseLine(LineText(content, lines, i));
        if (place.SectionLine < 0) {
            if (parsed.Kind == TLineKind::Section && NamesEqual(parsed.Name, section)) {
                place.SectionLine = i;
                place.LastFilledLine = i;
            }
            continue;
        }
        if (parsed.Kind == TLineKind::Section)
            break; // the section ends at the next header
        if (parsed.Kind != TLineKind::Blank)
            place.LastFilledLine = i;
        if (place.KeyLine < 0 && parsed.Kind == TLineKind::Key && NamesEqual(parsed.Name, key))
            place.KeyLine = i;
    }
    return place;
}

std::optional<QByteArray> FindRawValue(QByteArrayView content, QByteArrayView section, QByteArrayView key)
{
    const QList<TLine> lines = SplitLines(content);
    const TKeyPlace place = FindKey(content, lines, section, key);
    if (place.KeyLine < 0)
        return std::nullopt;
    return ParseLine(LineText(content, lines, place.KeyLine)).RawValue.toByteArray();
}

QByteArray WithValue(QByteArrayView content, QByteArrayView section, QByteArrayView key, QByteArrayView valueText)
{
    const QList<TLine> lines = SplitLines(content);
    const TKeyPlace place = FindKey(content, lines, section, key);
    QByteArray result;
    result.reserve(content.size() + section.size() + key.size() + valueText.size() + 8);

    if (place.KeyLine >= 0) {
        const TLine& line = lines[place.KeyLine];
        const QByteArrayView text = LineText(content, lines, place.KeyLine);
        // LineText may have skipped a byte order mark: offsets count from the text's own start.
        const qsizetype textBegin = line.TextEnd - text.size();
        const qsizetype valueBegin = textBegin + ParseLine(text).ValueBegin;
        result.append(content.first(valueBegin)).append(valueText).append(content.sliced(line.TextEnd));
        return result;
    }

    QByteArray newLines;
    if (place.SectionLine < 0)
        newLines.append('[').append(section).append(']').append(LineEnd);
    newLines.append(key).append('=').append(valueText).append(LineEnd);

    // After the section's last non-blank line, or at the end of the file for a new section.
    const qsizetype at = place.SectionLine >= 0 ? lines[place.LastFilledLine].End : content.size();
    result.append(content.first(at));
    if (at > 0 && content[at - 1] != '\n')
        result.append(LineEnd); // the line before has no line end yet
    result.append(newLines).append(content.sliced(at));
    return result;
}

} // namespace IniFormat
