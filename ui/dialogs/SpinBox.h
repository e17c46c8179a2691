// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The number box of every dialog: digits are taken as typed, even past the
// limits, and the value is brought into range when the user leaves the box.
#pragma once

#include <QSpinBox>

class TSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinBox(QWidget* parent = nullptr);

    // Also take a decimal number; only its integer part counts ("5.5" is 5).
    void SetDecimalInput(bool on) { DecimalInput = on; }
    bool TakesDecimals() const { return DecimalInput; }

    // The value the text stands for now: an empty box is 0, and the number is
    // brought to the nearest bound. Reads only; the box is left as it is.
    int TextValue() const;
    // Takes the text as the box's value, as leaving the box does, and returns it.
    int Commit();

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    int valueFromText(const QString& text) const override;

private:
    // Reads the text without prefix and suffix; false when it can never become a number.
    // `number` is 0 for an empty text or a lone sign.
    bool Read(const QString& text, qint64& number, bool& complete) const;
    int Bound(qint64 number) const;

    bool DecimalInput = false;
};
