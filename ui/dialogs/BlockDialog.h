// SPDX-FileCopyrightText: 2026 The Velquor developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Data block dialog: where a new block starts, its dataset, question type,
// directions and count, with a preview and a check against the card's edges.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QStringList>
#include <string>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

class TBlockDialog : public QDialog {
    Q_OBJECT
public:
    // A dataset the block may take: its number and its bytes, as the card holds them.
    struct Dataset {
        int Number = 0;
        std::string Bytes;
    };
    TBlockDialog(QWidget* owner, int width, int length, const std::vector<Dataset>& datasets);
    // Datasets given as texts are numbered 1, 2, 3 in their order.
    TBlockDialog(QWidget* owner, int width, int length, const QStringList& datasets);
    ~TBlockDialog() override;
    // 0 without a target list, 1 OK (the block fits; the line put in `target`), 2 Cancel.
    int Execute(QStringList* target, int startX, int startY);

    // Whether a dataset's characters suit a question type.
    static bool TypeFits(const QString& dataset, char type);
    static QString TypeDescription(int item);
    static const char DirectionLetters[4]; // R L U D, for 上 下 左 右
    static const char TypeLetters[6];      // S s M m B b

    QString Line;
    int StartX = 1;
    int StartY = 1;
    char DatumDir = 'L';
    char QuestionType = 'S';
    int DatasetNo = 1;     // the chosen dataset's number
    int DatasetIndex = 0;  // its place in FData
    int DigitCount = 5;
    char GroupDir = 'D';
    int Spacing = 0;
    int Length;
    int Width;
    int MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;

    QSpinBox* EditFx = nullptr;
    QSpinBox* EditFy = nullptr;
    QButtonGroup* FDatumFlag = nullptr;
    QButtonGroup* FBlockFlag = nullptr;
    QButtonGroup* FProblemType = nullptr;
    QComboBox* FData = nullptr;
    QSpinBox* FDatumCount = nullptr;
    QSpinBox* FDatumSpace = nullptr;
    QGroupBox* SpaceGroup = nullptr;
    QLabel* lbdoc = nullptr;
    QLabel* LineText = nullptr; // the line OK writes
    QTableWidget* CmdView = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

signals:
    // The block as the line now lays it out: each card cell (X, Y) with the
    // character that lands on it; none when the line cannot be read.
    void Laid(const QList<QPair<QPoint, QString>>& cells);

public slots:
    void EditFxChange();
    void EditFyChange();
    void FDatumFlagClick(int item);
    void FBlockFlagClick(int item);
    void FDatumSpaceChange();
    void FDatumCountChange();
    void FProblemTypeClick(int item);
    void FDataChange(int index);
    void BtnOkClick();

private:
    static std::vector<Dataset> Numbered(const QStringList& texts);
    QString DatasetText(int index) const;
    void BuildLine();
    void Preview();
    void Rebuild();
    bool CheckType(const QString& dataset, char type);

    std::vector<Dataset> datasets_;
};
