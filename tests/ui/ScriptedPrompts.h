// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the window's message boxes, file dialogs and command dialogs from a
// script, and records what was asked.
#pragma once

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

#include "ui/frame/Prompts.h"

class ScriptedPrompts : public TPrompts {
public:
    struct Shown {
        QMessageBox::Icon Icon;
        QString Text;
        QMessageBox::StandardButtons Buttons;
    };
    std::deque<QMessageBox::StandardButton> Answers; // default: Ok / Discard / No
    std::deque<QString> OpenNames;                   // default: cancelled
    std::deque<QString> SaveNames;
    std::deque<std::function<int(QDialog*)>> Dialogs; // default: Rejected
    std::deque<TChangedAnswer> ChangedAnswers;        // default: Cancel
    QList<Shown> Messages;
    QStringList SaveSuffixes;
    QStringList SaveStarts; // where each save dialog opened
    QStringList Filters;

    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }

    QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString& text,
        QMessageBox::StandardButtons buttons) override
    {
        Messages.push_back({icon, text, buttons});
        if (!Answers.empty()) {
            auto a = Answers.front();
            Answers.pop_front();
            return a;
        }
        return (buttons & QMessageBox::Ok)        ? QMessageBox::Ok
            : (buttons & QMessageBox::Discard) ? QMessageBox::Discard
                                               : QMessageBox::No;
    }
    QString OpenFileName(QWidget*, const QString& filter) override
    {
        Filters << filter;
        return Take(OpenNames);
    }
    QString SaveFileName(QWidget*, const QString& filter, const QString& suffix, const QString& start) override
    {
        Filters << filter;
        SaveSuffixes << suffix;
        SaveStarts << start;
        return Take(SaveNames);
    }
    // Noted among the messages, with no standard buttons.
    TChangedAnswer AskChangedOnDisk(QWidget*, const QString& text) override
    {
        Messages.push_back({QMessageBox::Warning, text, QMessageBox::NoButton});
        if (ChangedAnswers.empty())
            return TChangedAnswer::Cancel;
        const TChangedAnswer a = ChangedAnswers.front();
        ChangedAnswers.pop_front();
        return a;
    }
    // Noted among the messages with the Cancel button; 取消 unless told.
    std::deque<bool> OverwriteAnswers;
    bool AskOverwrite(QWidget*, const QString& text) override
    {
        Messages.push_back({QMessageBox::Warning, text, QMessageBox::Cancel});
        if (OverwriteAnswers.empty())
            return false;
        const bool a = OverwriteAnswers.front();
        OverwriteAnswers.pop_front();
        return a;
    }
    int RunDialog(QDialog* dialog) override
    {
        if (Dialogs.empty())
            return QDialog::Rejected;
        auto f = Dialogs.front();
        Dialogs.pop_front();
        return f(dialog);
    }

private:
    static QString Take(std::deque<QString>& q)
    {
        if (q.empty())
            return QString();
        QString s = q.front();
        q.pop_front();
        return s;
    }
};
