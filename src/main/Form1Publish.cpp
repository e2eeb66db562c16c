// Publishing: the readings to an MQTT broker and a Prometheus endpoint (TPublishers), fed from
// the measurement cycle and the link's state; the menu command "Publishing" and its dialog.
#include "app/ErrorLines.h"
#include "data/IniFile.h"
#include "dialogs/PublishSettingsForm.h"
#include "main/Form1.h"
#include "publish/Publishers.h"
#include "widgets/Controls.h"

#include <QLineEdit>

void TForm1::CreatePublishers()
{
    FPublishers = std::make_unique<TPublishers>();
    FPublishers->OnStateLine = [this](const QString& line, TPublishers::TLevel level) {
        // Without a window, each change of the publishers' state is one line on standard error,
        // with the priority the journal reads.
        if (FHeadless)
            WriteServiceLine(level == TPublishers::TLevel::Error     ? TPriority::Error
                             : level == TPublishers::TLevel::Warning ? TPriority::Warning
                                                                     : TPriority::Info,
                             line);
    };
    // The tray tip and the window's marker show the publishers' state as it stands.
    FPublishers->OnStateChanged = [this] { UpdateTrayState(); };
}

void TForm1::StartPublishers()
{
    if (IniFile)
        FPublishers->Start(*IniFile);
}

void TForm1::PublishLinkState(bool online, bool portLost)
{
    FPublishers->LinkChanged(
        {online, portLost, VornVer->text().toUtf8(), DeviceType, TimeSP->Value(), OutputTerminalChannel()});
}

QString TForm1::WithPublishingLines(const QString& tip) const
{
    const QString lines = FPublishers->StateLines();
    return lines.isEmpty() ? tip : tip + QLatin1Char('\n') + lines;
}

void TForm1::Publishing1Click()
{
    if (!IniFile)
        return;
    // Opened while an exchange waits for the instrument, its modal loop would hold up the
    // exchange's end (and the log lines after it) until it closes: it opens right after.
    if (FExchangeGate.PutOff([this] { Publishing1Click(); }))
        return;
    if (!FPublishSettingsForm)
        FPublishSettingsForm = new TPublishSettingsForm(this);
    if (FPublishSettingsForm->isVisible())
        return;
    FPublishSettingsForm->Fill(LoadMqttSettings(*IniFile), LoadMetricsSettings(*IniFile));
    if (FPublishSettingsForm->exec() != QDialog::Accepted || !IniFile)
        return;
    StoreMqttSettings(*IniFile, FPublishSettingsForm->Mqtt());
    StoreMetricsSettings(*IniFile, FPublishSettingsForm->Metrics());
    StartPublishers(); // only what changed starts anew
    UpdateTrayState(); // the link as it stands, to the new publishers
}
