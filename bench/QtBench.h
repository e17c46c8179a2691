// What the window benchmarks share: the maximal and the dense format file on disk.
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <string>

#include "Dense.h"
#include "Maximal.h"

inline QString WriteBenchFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

inline QString WriteMaximalFile(const QTemporaryDir& dir)
{
    return WriteBenchFile(dir, QStringLiteral("maximal.fom"), MaximalFormatFile());
}

inline QString WriteDenseFile(const QTemporaryDir& dir)
{
    return WriteBenchFile(dir, QStringLiteral("dense.fom"), DenseFormatFile());
}
