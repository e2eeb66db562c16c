// The menu command "Export Text Data": the export settings dialog filled from the channel export
// records, with only the channels usable that the device model and the output mode leave for
// export; after OK, every field the user changed goes into its record and the settings file.
#include "data/SettingsKeys.h"
#include "dialogs/ExportFileDataForm.h"
#include "dialogs/ExportRules.h"
#include "widgets/Controls.h"
#include "window/Form1.h"

#include <QLineEdit>

namespace {

// A channel's text fields as filled: what each field showed right after filling.
struct TFilledTexts {
    QString FileName;
    QString MsgA;
    QString MsgB;
};

// Shows stored in edit; gives back the text the edit then holds.
QString Fill(QLineEdit* edit, const QByteArray& stored)
{
    edit->setText(QString::fromUtf8(stored));
    return edit->text();
}

} // namespace

void TForm1::ExportTextData1Click()
{
    if (FLogger->PutOff([this] { ExportTextData1Click(); }))
        return;
    if (!ExportFileDataForm || ExportFileDataForm->isVisible())
        return;
    TExportFileDataForm& dialog = *ExportFileDataForm;

    // Every opening shows the records as they are now; nothing of an earlier opening remains.
    std::array<TFilledTexts, 4> filled;
    for (int n = 1; n <= 4; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        const TExportCHtype& record = FLogger->ExportCH[n];
        dialog.CB_CH[i]->SetChecked(record.Enabled); // a change runs CB_Click
        filled[i].FileName = Fill(dialog.FileName_CH[i], record.FileName);
        filled[i].MsgA = Fill(dialog.CommentA_CH[i], record.MsgA);
        filled[i].MsgB = Fill(dialog.CommentB_CH[i], record.MsgB);
    }

    // A box the model or the output mode leaves unusable is unticked (which disables its fields
    // through CB_Click) and greyed.
    const std::array<bool, 4> usable = UsableExportChannels(FLogger->DeviceType(), FLogger->OutputMode());
    for (size_t i = 0; i < 4; ++i) {
        if (!usable[i])
            dialog.CB_CH[i]->SetChecked(false);
        dialog.CB_CH[i]->setEnabled(usable[i]);
    }

    // Cancel, Esc and the title bar's close button drop every edit.
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Each changed field goes into its record and is stored at once; unchanged fields are
    // neither assigned nor written.
    for (int n = 1; n <= 4; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        TExportCHtype& record = FLogger->ExportCH[n];
        const bool enabled = dialog.CB_CH[i]->Checked();
        if (enabled != record.Enabled) {
            record.Enabled = enabled;
            FLogger->StoreBool(Settings::ChannelKey(n).constData(), enabled);
        }
        // A text field: the record takes the edited text and its key is written, if it changed.
        auto storeText = [&](QByteArray& field, const QString& filledWith, const QLineEdit* edit,
                             const QByteArray& key) {
            const QByteArray text = EditedText(field, filledWith, edit->text());
            if (text == field)
                return;
            field = text;
            FLogger->StoreString(key.constData(), text);
        };
        storeText(record.FileName, filled[i].FileName, dialog.FileName_CH[i], Settings::ChannelFileNameKey(n));
        storeText(record.MsgA, filled[i].MsgA, dialog.CommentA_CH[i], Settings::ChannelMsgAKey(n));
        storeText(record.MsgB, filled[i].MsgB, dialog.CommentB_CH[i], Settings::ChannelMsgBKey(n));
    }
}
