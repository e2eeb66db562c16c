#include "device/VornCommands.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

int ModelFromVersionLine(const QByteArray& versionLine, int currentModel)
{
    constexpr qsizetype ModelDigitIndex = 8; // the ninth character, counting from 1
    if (versionLine.size() <= ModelDigitIndex)
        return currentModel;
    return static_cast<unsigned char>(versionLine.at(ModelDigitIndex)) - '0';
}

bool StatusLineIsOn(const QByteArray& statusLine)
{
    return statusLine.contains("ON");
}

QByteArray ChannelField(const QByteArray& reply, int channel)
{
    if (channel < 1)
        return {};
    qsizetype start = 0;
    for (int i = 1; i < channel; ++i) {
        const qsizetype comma = reply.indexOf(',', start);
        if (comma < 0)
            return {};
        start = comma + 1;
    }
    const qsizetype end = reply.indexOf(',', start);
    return reply.mid(start, end < 0 ? -1 : end - start);
}

QByteArray TextAfterLastComma(const QByteArray& reply)
{
    return reply.mid(reply.lastIndexOf(',') + 1);
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Advances over a run of digits; returns how many there were.
qsizetype SkipDigits(QByteArrayView text, qsizetype& pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && IsDigit(text.at(pos)))
        ++pos;
    return pos - start;
}

} // namespace

std::optional<double> ParseReplyNumber(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == ' ')
        ++begin;
    while (end > begin && text.at(end - 1) == ' ')
        --end;
    const QByteArrayView number = text.sliced(begin, end - begin);

    // Check the whole grammar first, so that from_chars sees only what we accept.
    qsizetype pos = 0;
    if (pos < number.size() && (number.at(pos) == '+' || number.at(pos) == '-'))
        ++pos;
    qsizetype mantissaDigits = SkipDigits(number, pos);
    if (pos < number.size() && number.at(pos) == '.') {
        ++pos;
        mantissaDigits += SkipDigits(number, pos);
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < number.size() && (number.at(pos) == 'e' || number.at(pos) == 'E')) {
        ++pos;
        if (pos < number.size() && (number.at(pos) == '+' || number.at(pos) == '-'))
            ++pos;
        if (SkipDigits(number, pos) == 0)
            return std::nullopt;
    }
    if (pos != number.size())
        return std::nullopt;

    // from_chars takes no leading "+" and never looks at the locale.
    const char* first = number.constData();
    const char* last = first + number.size();
    if (*first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset outside a double's range; strtod in the C locale
        // gives the infinity or the zero that the grammar's number rounds to.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        return ::strtod_l(number.toByteArray().constData(), nullptr, cLocale);
    }
    if (result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}
