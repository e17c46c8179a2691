// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The review window's reading of a batch: the scans read against the format
// file into the results database, on the calling thread (the window runs it
// on a thread of its own), with its own connection to the database.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// `step(done, total)` after every sheet stored; returning false stops the
// reading (the sheets stored so far stay). False with `why` when the batch
// could not be read at all.
bool ReadBatchInto(const QString& database, const QString& format, const QStringList& scans,
    const std::function<bool(int, int)>& step, QString* why);
