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

    // Controls of channel n at index n - 1, under the designer's names (CB_CH1 ... CB_CH4 as
    // Qt object names), each with its caption or role.
    std::array<TCheckBox*, 4> CB_CH{};       // "CH1" ... "CH4": the channel is exported
    std::array<QLineEdit*, 4> FileName_CH{}; // the export file's name
    std::array<QToolButton*, 4> SB_CH{};     // "...": chooses the file
    std::array<QLineEdit*, 4> CommentA_CH{}; // the text written before the value
    std::array<QLineEdit*, 4> CommentB_CH{}; // the text written after the value
    std::array<QLabel*, 4> Label{};          // "**.*": where the value goes
    QPushButton* BitBtn1 = nullptr;          // "OK": stores what changed
    QPushButton* BitBtn2 = nullptr;          // "キャンセル": stores nothing

    void CB_Click();
    void FormCreate();
    void SB_CHClick(int channel); // 1..4: choose the channel's file

    // Asks for a file to open, starting on the given name; empty when cancelled. Tests replace it.
    std::function<QString(const QString& startName)> ChooseFile;
};
