// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/frame/Startup.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QRegularExpression>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

QString InstallQtTranslations(QCoreApplication* app)
{
    // Qt's own catalogue first; beside the program for a copy that brings its own.
    const QStringList places = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
    };
    for (const QString& dir : places) {
        auto* translator = new QTranslator(app);
        if (translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
            QCoreApplication::installTranslator(translator);
            return translator->filePath();
        }
        delete translator;
    }
    return QString();
}

namespace {

// What Qt says while the application object is being made, held back: if no
// platform can start, Qt ends with a fatal message (and would abort); those
// notes then tell which display it tried.
struct THeldNote {
    QtMsgType Type;
    QByteArray Category;
    QString Text;
};
QList<THeldNote>* heldNotes = nullptr;
QtMessageHandler handlerBefore = nullptr;

void PassOn(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (handlerBefore)
        handlerBefore(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void ReplayHeldNotes()
{
    for (const THeldNote& note : *heldNotes) {
        const QMessageLogContext context(nullptr, 0, nullptr, note.Category.constData());
        PassOn(note.Type, context, note.Text);
    }
    heldNotes->clear();
}

// Why no display could be used, from the platform Qt tried and the session's
// display variables.
QString NoDisplayReason()
{
    QString platform;
    static const QRegularExpression named(QStringLiteral("platform plugin \"([^\"]*)\""));
    for (const THeldNote& note : *heldNotes) {
        const QRegularExpressionMatch m = named.match(note.Text);
        if (m.hasMatch())
            platform = m.captured(1);
        else if (platform.isEmpty() && note.Category == "qt.qpa.xcb")
            platform = QStringLiteral("xcb");
    }
    const QString x11 = qEnvironmentVariable("DISPLAY"), wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (x11.isEmpty() && wayland.isEmpty() && (platform == QStringLiteral("xcb") || platform == QStringLiteral("wayland")))
        return QStringLiteral("DISPLAY 和 WAYLAND_DISPLAY 都没有设置");
    if (platform == QStringLiteral("xcb"))
        return x11.isEmpty() ? QStringLiteral("DISPLAY 没有设置") : QStringLiteral("无法连接到 X 显示 %1").arg(x11);
    if (platform == QStringLiteral("wayland"))
        return wayland.isEmpty() ? QStringLiteral("WAYLAND_DISPLAY 没有设置")
                                 : QStringLiteral("无法连接到 Wayland 显示 %1").arg(wayland);
    if (!platform.isEmpty())
        return QStringLiteral("Qt 平台插件 %1 无法启动").arg(platform);
    return QStringLiteral("Qt 没有能启动的平台插件");
}

void HoldWhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        heldNotes->push_back({type, QByteArray(context.category), text});
        return;
    }
    bool platform = text.contains(QStringLiteral("platform plugin"));
    for (const THeldNote& note : *heldNotes)
        platform = platform || note.Category.startsWith("qt.qpa");
    if (!platform) {
        // Some other fatal error: Qt's own words, and Qt's own end.
        ReplayHeldNotes();
        PassOn(type, context, text);
        return;
    }
    std::fprintf(stderr, "velquor: 没有可用的显示：%s\n", NoDisplayReason().toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

std::unique_ptr<QApplication> MakeEditorApplication(int& argc, char** argv)
{
    // Qt itself decides which platform to start (-platform, QT_QPA_PLATFORM,
    // the session) and whether it connects; asking it, rather than probing
    // the X server beforehand, covers every platform and names the one tried.
    // No platform started ends in Qt's fatal message, which is caught here.
    QList<THeldNote> notes;
    heldNotes = &notes;
    handlerBefore = qInstallMessageHandler(&HoldWhileStarting);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(handlerBefore);
    ReplayHeldNotes();
    heldNotes = nullptr;
    return app;
}
