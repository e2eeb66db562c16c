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

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr; // the 100 x 100 picture, clickable
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Image1 = nullptr; // the program's icon

    void FormCreate(); // sets the texts (run by the constructor)
    void ProgramIconClick();
    void BitBtn1Click();
    bool Stretched() const noexcept { return FStretched; }

private:
    void ShowPicture();
    bool FStretched = true;
};
