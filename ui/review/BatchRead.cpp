// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review/BatchRead.h"

#include "ui/cli/CliRead.h"

bool ReadBatchInto(const QString& database, const QString& format, const QStringList& scans,
    const std::function<bool(int, int)>& step, QString* why)
{
    // Until the batch branch brings ReadIntoResults.
    (void)database, (void)format, (void)scans, (void)step;
    *why = QStringLiteral("读取批次尚未接通");
    return false;
}
