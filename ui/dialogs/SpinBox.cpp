// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/SpinBox.h"

#include <QLineEdit>
#include <QLocale>
#include <algorithm>

namespace {
// Longer numbers than this are refused while typing: no box needs them, and
// they would overflow.
constexpr int MaxDigits = 9;
} // namespace

// Centred text; CorrectToNearestValue is the mode the box runs in, while the text itself is put
// into range by the fixup below.
TSpinBox::TSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setAlignment(Qt::AlignCenter);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// Works on a view of the text, so nothing is copied. For example, "12.7" with decimal input gives
// 12 and complete, "-" gives 0 and not complete, and "12a" gives false.
bool TSpinBox::Read(const QString& text, qint64& number, bool& complete) const
{
    QStringView t(text);
    if (!prefix().isEmpty() && t.startsWith(prefix()))
        t = t.mid(prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix()))
        t.chop(suffix().size());
    t = t.trimmed();
    number = 0;
    complete = false;
    bool negative = false;
    // A minus sign counts only where the range allows negative values. Otherwise the '-' is left
    // in the text and makes it fail below.
    if (!t.isEmpty() && t.front() == QLatin1Char('-') && minimum() < 0) {
        negative = true;
        t = t.mid(1);
    }
    int digits = 0;
    // Only ASCII digits are counted, because the value is worked out as code minus '0'.
    while (digits < t.size() && t[digits].isDigit() && t[digits].unicode() < 128)
        ++digits;
    // Nine digits reach at most 999999999, which still fits in an int.
    if (digits > MaxDigits)
        return false;
    for (int i = 0; i < digits; ++i)
        number = number * 10 + (t[i].unicode() - '0');
    QStringView rest = t.mid(digits);
    // The fraction is checked but never added to `number`.
    if (!rest.isEmpty()) {
        if (!DecimalInput)
            return false;
        const QChar point = rest.front();
        if (point != QLatin1Char('.') && point != locale().decimalPoint().front())
            return false;
        rest = rest.mid(1);
        if (rest.size() > MaxDigits)
            return false;
        for (QChar c : rest)
            if (!c.isDigit() || c.unicode() >= 128)
                return false;
    }
    if (negative)
        number = -number;
    // ".5" is readable but not complete, because it has no integer digit.
    complete = digits > 0;
    return true;
}

int TSpinBox::Bound(qint64 number) const
{
    return static_cast<int>(std::clamp<qint64>(number, minimum(), maximum()));
}

QValidator::State TSpinBox::validate(QString& text, int&) const
{
    qint64 number = 0;
    bool complete = false;
    if (!Read(text, number, complete))
        return QValidator::Invalid;
    // Out of range or not yet a number: kept as typed, settled on leaving.
    if (!complete || number < minimum() || number > maximum())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void TSpinBox::fixup(QString& text) const
{
    // Replaces the text with its value brought into range. For a range of 1 to 99, "150" becomes
    // "99".
    text = prefix() + textFromValue(valueFromText(text)) + suffix();
}

int TSpinBox::valueFromText(const QString& text) const
{
    qint64 number = 0;
    bool complete = false;
    // An unreadable text counts as 0 and is then brought into range.
    if (!Read(text, number, complete))
        number = 0;
    return Bound(number);
}

int TSpinBox::TextValue() const
{
    // The displayed text still holds the prefix and suffix; Read strips them.
    return valueFromText(lineEdit()->displayText());
}

int TSpinBox::Commit()
{
    interpretText();
    return value();
}
