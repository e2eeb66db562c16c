#pragma once
// TExportFileDataForm: the export settings dialog. It only shows and edits the four channels'
// fields; the main window fills it from the export records and stores what changed.

#include <QDialog>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TCheckBox;

class TExportFileDataForm : public QDialog {
public:
    explicit TExportFileDataForm(QWidget* parent = nullptr);

    // Controls of channel n at index n - 1.
    std::array<TCheckBox*, 4> CB_CH{};
    std::array<QLineEdit*, 4> FileName_CH{};
    std::array<QToolButton*, 4> SB_CH{};
    std::array<QLineEdit*, 4> CommentA_CH{};
    std::array<QLineEdit*, 4> CommentB_CH{};
    std::array<QLabel*, 4> Label{};
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // キャンセル

    void CB_Click();
    void FormCreate();
    void SB_CHClick(int channel); // 1..4: choose the channel's file

    // Asks for a file to open, starting on the given name; empty when cancelled. Tests replace it.
    std::function<QString(const QString& startName)> ChooseFile;
};
