#pragma once
// TAboutBox: the About box, shown modally from the main window's menu. It stays on top; a click
// on the large picture toggles it between stretched and shown at its own size.

#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The designer's control names, each with its caption or role.
    QFrame* Panel1 = nullptr;       // the lowered panel holding everything but the button
    QLabel* ProgramIcon = nullptr;  // the 100 x 100 picture, clickable
    QLabel* ProductName = nullptr;  // "Vorn meter"
    QLabel* Version = nullptr;      // "Version 0.05"
    QPushButton* BitBtn1 = nullptr; // "OK" ("デバッグ中" in a debug build): closes the box
    QLabel* Image1 = nullptr;       // the program's icon

    void FormCreate(); // sets the texts (run by the constructor)
    void ProgramIconClick();
    void BitBtn1Click();
    bool Stretched() const noexcept { return FStretched; }

private:
    void ShowPicture();
    bool FStretched = true;
};
