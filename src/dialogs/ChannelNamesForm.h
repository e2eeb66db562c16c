#pragma once
// TChannelNamesForm: the dialog of the menu item "Channel names...": a name for each of the four
// channels (温室, 外気, ...), which the chart's legend, Home Assistant's sensors and the Prometheus
// series use; an empty field leaves the channel called "CHn". OK refuses a name that cannot be
// used (ChannelNameProblem) with a message through the error box, and the dialog stays open; the
// main window stores the names on OK (TLogger::SetChannelNames).

#include "data/ChannelNames.h"

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

class TChannelNamesForm : public QDialog {
public:
    explicit TChannelNamesForm(QWidget* parent = nullptr);

    void Fill(const TChannelNames& names);
    TChannelNames Names() const; // the fields as edited, trimmed

    // Why the fields cannot be stored, naming the channel ("CH2 の名前を使えません。…"); empty
    // when they can.
    QString NamesProblem() const;

    // Controls, each with its caption or role (object names as here, n = 1..4).
    std::array<QLabel*, NamedChannels> LChannel{}; // "LChannel<n>": "CH<n>", beside its field
    std::array<QLineEdit*, NamedChannels> EName{}; // "EName<n>": channel n's name
    QLabel* NamesNote = nullptr;                   // what an empty field means
    QPushButton* BOK = nullptr;                    // "OK"
    QPushButton* BCancel = nullptr;                // "キャンセル"
};
