// The menu command "Channel names..." and its dialog; the names themselves are the logger's.
#include "app/ChartLoader.h"
#include "data/Errors.h"
#include "dialogs/ChannelNamesForm.h"
#include "logger/ErrorChannel.h"
#include "window/Form1.h"

void TForm1::ChannelNames1Click()
{
    if (FLogger->Closed())
        return;
    // Opened while an exchange waits for the instrument, its modal loop would hold up the
    // exchange's end (and the log lines after it) until it closes: it opens right after.
    if (FLogger->PutOff([this] { ChannelNames1Click(); }))
        return;
    if (!FChannelNamesForm)
        FChannelNamesForm = new TChannelNamesForm(this);
    if (FChannelNamesForm->isVisible())
        return;
    FChannelNamesForm->Fill(FLogger->ChannelNames());
    while (FChannelNamesForm->exec() == QDialog::Accepted && !FLogger->Closed()) {
        try {
            FLogger->SetChannelNames(FChannelNamesForm->Names()); // the chart follows its signal
            return;
        } catch (const EIniFileError& e) {
            // The settings file cannot be written: the error box says why, and the dialog comes
            // again with the names as typed, to try again or cancel.
            ShowError(e.Message());
        }
    }
}

void TForm1::ShowChannelNamesInChart()
{
    if (!FChartWindow)
        return;
    // The chart window exists, so its module is loaded already.
    if (const std::optional<TChartEntries> chart = ChartEntries(nullptr))
        chart->SetChannelNames(FChartWindow, FLogger->ChannelNames());
}
