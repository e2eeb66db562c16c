// The menu command "Publishing" and its dialog; the publishers themselves are the logger's.
#include "data/IniFile.h"
#include "dialogs/PublishSettingsForm.h"
#include "publish/PublishSettings.h"
#include "window/Form1.h"

void TForm1::Publishing1Click()
{
    if (FLogger->Closed())
        return;
    // Opened while an exchange waits for the instrument, its modal loop would hold up the
    // exchange's end (and the log lines after it) until it closes: it opens right after.
    if (FLogger->PutOff([this] { Publishing1Click(); }))
        return;
    if (!FPublishSettingsForm)
        FPublishSettingsForm = new TPublishSettingsForm(this);
    if (FPublishSettingsForm->isVisible())
        return;
    FPublishSettingsForm->Fill(LoadMqttSettings(*FLogger->IniFile), LoadMetricsSettings(*FLogger->IniFile));
    if (FPublishSettingsForm->exec() != QDialog::Accepted || FLogger->Closed())
        return;
    StoreMqttSettings(*FLogger->IniFile, FPublishSettingsForm->Mqtt());
    StoreMetricsSettings(*FLogger->IniFile, FPublishSettingsForm->Metrics());
    FLogger->StartPublishers(); // only what changed starts anew; the link as it stands goes to them
}
