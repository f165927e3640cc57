/*
 * Copies the characters that could form a number into a plain string and lets strtod_l parse its
 * longest valid start in the C locale.
 */
#include "NumberReading.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

double doubleValue(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == QLatin1Char(' ') || text[at] == QLatin1Char('\t') ||
                                text[at] == QLatin1Char('\n') || text[at] == QLatin1Char('\r') ||
                                text[at] == QLatin1Char('\v') || text[at] == QLatin1Char('\f')))
        ++at;
    bool negative = false;
    // The sign is taken off here and applied at the end, so a second one fails the digit check:
    // "+-5" gives 0.
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    // Only digits, a point, an exponent and its sign can belong to the number; copying just
    // those keeps strtod away from "inf", "nan" and hex forms.
    std::string digits;
    // The copy may run past the number, as strtod_l stops by itself: "1.5e3-2" is copied whole and
    // reads as 1500.
    for (qsizetype i = at; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('e') ||
            c == QLatin1Char('E') || c == QLatin1Char('+') || c == QLatin1Char('-'))
            digits.push_back(char(c.unicode()));
        else
            break;
    }
    // ".5" passes, while "." and "e5" give 0.
    if (digits.empty() ||
        !(isAsciiDigit(QLatin1Char(digits[0])) ||
          (digits[0] == '.' && digits.size() > 1 && isAsciiDigit(QLatin1Char(digits[1])))))
        return 0;
    // Created on the first call that gets here and kept for later ones.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const double value = strtod_l(digits.c_str(), nullptr, cLocale);
    return negative ? -value : value;
}
