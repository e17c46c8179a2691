// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/review/BatchRead.h"

#include "ui/cli/CliRead.h"

bool ReadBatchInto(const QString& database, const QString& format, const QStringList& scans,
    const std::function<bool(int, int)>& step, QString* why)
{
    TReadOptions options;
    options.Format = format;
    options.Scans = scans;
    // Exit code 2: nothing could be done; 0 and 1 are batches read.
    return ReadIntoResults(options, database, step, why) != 2;
}
