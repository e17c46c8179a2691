// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the panels beside the card (问题, 试读) see of the window's pages: which
// card is in front, what its page is called, bringing a card's page forward,
// and the card view that shows the card in front. The main window answers;
// the panels need nothing else of it.
#pragma once

#include <QObject>
#include <QString>

class GForm;
class TCardView;

class TPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The card of the page in front; null while no file is open.
    virtual GForm* CurrentCard() const = 0;
    // The caption of the card's page: "公用格式", "格式A", ...
    virtual QString Caption(const GForm* card) const = 0;
    // Brings the card's page forward; a page the user cannot see (the common
    // format without a card size) is not.
    virtual void ShowCard(GForm* card) = 0;
    // The card view, showing CurrentCard(); null while no file is open.
    virtual TCardView* View() const = 0;

signals:
    // Another card came forward; the view already shows it.
    void CurrentChanged(GForm* card);
};
