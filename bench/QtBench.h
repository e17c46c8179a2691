// What the window benchmarks share: the maximal format file on disk.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "Maximal.h"

inline QString WriteMaximalFile(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("maximal.fom"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        const std::string bytes = MaximalFormatFile();
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    return path;
}
