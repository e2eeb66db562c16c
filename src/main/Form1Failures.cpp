// Failures that can come back at every measurement: a log that cannot be written and export files
// that cannot be. In the window a lost log line stays out of the status line, but the tray icon's
// tip says that the log cannot be written. Without a window (--headless) nobody sees a tip or a
// status line, and every error is a line on standard error: each such failure is written there
// once when it starts, again when it changes, and once when it is over, never once a measurement.
#include "data/ExportChannels.h"
#include "data/FileErrors.h"
#include "data/MeasurementLog.h"
#include "main/FailureTexts.h"
#include "main/Form1.h"
#include "widgets/ErrorBox.h"

void TForm1::WatchLogWrites()
{
    SetLogWriteObserver([this](int error) { LogWriteDone(error); });
}

void TForm1::LogWriteDone(int error)
{
    if (error == 0) {
        if (!FLogFailure.Succeeded())
            return;
        TellWithoutWindow(LogBackText(LogFileName));
    } else {
        const QString reason = InOutErrorText(error);
        if (!FLogFailure.Failed(reason))
            return;
        TellWithoutWindow(LogLostText(LogFileName, reason));
    }
    UpdateTrayState();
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
        TellWithoutWindow(ExportBackText());
}

void TForm1::TellWithoutWindow(const QString& text)
{
    // Without a window the error presenter writes standard error (set by the program's entry).
    if (FHeadless)
        ShowError(text);
}
