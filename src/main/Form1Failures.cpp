// Failures that can come back at every measurement: a log that cannot be written and export files
// that cannot be. In the window a lost log line stays out of the status line, but the tray icon's
// tip says that the log cannot be written, and so does the warning sign beside the status line
// (with the broker's state when it is not reached), for a desktop without a notification area. Without a window (--headless) nobody sees a tip or a
// status line, and every error is a line on standard error: each such failure is written there
// once when it starts, again when it changes, and once when it is over, never once a measurement.
#include "app/ErrorLines.h"
#include "data/ExportChannels.h"
#include "data/FileErrors.h"
#include "data/MeasurementLog.h"
#include "main/FailureTexts.h"
#include "main/Form1.h"
#include "publish/MqttState.h"
#include "publish/Publishers.h"
#include "widgets/ErrorBox.h"

#include <QLabel>
#include <QStringList>

void TForm1::WatchLogWrites()
{
    SetLogWriteObserver([this](int error) { LogWriteDone(error); });
}

void TForm1::LogWriteDone(int error)
{
    if (error == 0) {
        FLogFailureReason.clear();
        if (!FLogFailure.Succeeded())
            return;
        TellWithoutWindow(LogBackText(LogFileName), false);
    } else {
        FLogFailureReason = LogWriteErrorText(error);
        if (!FLogFailure.Failed(FLogFailureReason)) {
            UpdateStateMarker(); // how many lines are lost by now
            return;
        }
        TellWithoutWindow(LogLostText(LogFileName, FLogFailureReason));
    }
    UpdateTrayState();
}

void TForm1::UpdateStateMarker()
{
    QStringList problems;
    if (FLogFailure.Failing()) {
        const TLostLogLines lost = LostLogLines();
        QString text = LogLostText(LogFileName, FLogFailureReason);
        if (lost.Count > 0)
            text += QStringLiteral("\n%1 から %2 行が失われました")
                        .arg(lost.First.toString(QStringLiteral("HH:mm:ss")))
                        .arg(lost.Count);
        problems << text;
    }
    switch (FPublishers->MqttStatus().State) {
    case TMqttState::Off:
    case TMqttState::Connecting:
    case TMqttState::Connected:
        break;
    default: // not reached, whatever the cause
        problems << MqttStatusLine(FPublishers->MqttStatus());
    }
    const QString tip = problems.join(QLatin1Char('\n'));
    StateMarker->setToolTip(tip);
    StateMarker->setAccessibleDescription(tip);
    StateMarker->setVisible(!problems.isEmpty());
}

void TForm1::ExportMeasurement(const QByteArray& reply)
{
    try {
        ExportChannels(ExportCH, reply);
    } catch (const EInOutError& error) {
        // The window shows the box at every measurement while the cause lasts. Without a window
        // an error already told is dropped: the export is the measurement's last step, so ending
        // here skips nothing that the error would not have skipped.
        if (!FExportFailure.Failed(error.Message()) && FHeadless)
            return;
        throw;
    }
    if (FExportFailure.Succeeded())
        TellWithoutWindow(ExportBackText(), false);
}

void TForm1::TellWithoutWindow(const QString& text, bool lost)
{
    // Without a window the error presenter writes standard error (set by the program's entry).
    if (!FHeadless)
        return;
    const TLinePriority priority(lost ? TPriority::Error : TPriority::Info);
    ShowError(text);
}
