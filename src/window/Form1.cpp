// The main window: construction, binding to the logger, the handlers, the window's own commands
// and the close.
#include "window/Form1.h"

#include "app/ChartLoader.h"
#include "app/DocumentOpener.h"
#include "data/Errors.h"
#include "data/MeasurementLog.h"
#include "data/SettingsKeys.h"
#include "dialogs/AboutBox.h"
#include "logger/EventGuard.h"
#include "logger/FailureTexts.h"
#include "logger/LongTimer.h"
#include "publish/MqttState.h"
#include "publish/Publishers.h"
#include "widgets/Controls.h"
#include "widgets/ErrorBox.h"
#include "window/TrayResidence.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

const QString OnlineCaption = QStringLiteral("オンライン");
const QString OfflineCaption = QStringLiteral("オフライン");

} // namespace

TForm1::TForm1(TProgramPaths paths, QWidget* parent)
    : QWidget(parent), FLogger(std::make_unique<TLogger>(std::move(paths))),
      FTray(std::make_unique<TTrayResidence>(this))
{
    CreateControls();
    Timer1 = FLogger->Timer1();
    ConnectHandlers();
    BindToLogger();
    OpenDocument = [this](const QString& path, std::function<void(const QString& reason)> failed) {
        OpenInDesktop(path, this, std::move(failed));
    };
}

TForm1::~TForm1()
{
    // The logger goes first, and tells this window nothing while it goes.
    disconnect(FLogger.get(), nullptr, this, nullptr);
    FLogger.reset();
    delete FChartWindow; // a window of its own, not a child: it goes with the program
}

void TForm1::ConnectHandlers()
{
    // User actions reach the handlers through RunGuarded (inside the controls); changes the
    // program makes run the same handlers directly, in the work that made them.
    TimeSP->OnChange = [this] { TimeSPChange(); };
    TimeSP->OnExit = [this] { TimeSPExit(); };
    COM_NO->OnChange = [this] { COM_NOChange(); };
    CBRun->OnClick = [this] { CBRunClick(); };
    BOpView->OnClick = [this] { BOpViewClick(); };
    CBAorD->OnClick = [this] { CBAorDClick(); };
    CBONOFF->OnClick = [this] { CBONOFFClick(); };
    CBAutoONOFF->OnClick = [this] { CBAutoONOFFClick(); };
    SETemp1->OnExit = [this] { SETemp1Exit(); };
    SETemp2->OnExit = [this] { SETemp2Exit(); };
    // A threshold is in force as it is typed (a measurement meanwhile switches by it), and stored
    // when the field is left.
    SETemp1->OnChange = [this] { FLogger->TypeTemp1(static_cast<int>(SETemp1->Value())); };
    SETemp2->OnChange = [this] { FLogger->TypeTemp2(static_cast<int>(SETemp2->Value())); };
    CBTemp1->OnChange = [this] { CBTemp1Change(); };
    CBTemp2->OnChange = [this] { CBTemp2Change(); };
    connect(BOnline, &QPushButton::clicked, this, Guarded([this] { BOnlineClick(); }));
    connect(BGetTemp, &QPushButton::clicked, this, Guarded([this] { BGetTempClick(); }));
    connect(About1, &QAction::triggered, this, Guarded([this] { About1Click(); }));
    connect(ViewLOGFILE1, &QAction::triggered, this, Guarded([this] { ViewLOGFILE1Click(); }));
    connect(ViewGraph1, &QAction::triggered, this, Guarded([this] { ViewGraph1Click(); }));
    connect(ExportTextData1, &QAction::triggered, this, Guarded([this] { ExportTextData1Click(); }));
    connect(Publishing1, &QAction::triggered, this, Guarded([this] { Publishing1Click(); }));
    connect(ChannelNames1, &QAction::triggered, this, Guarded([this] { ChannelNames1Click(); }));
    connect(Exit1, &QAction::triggered, this, Guarded([this] { Exit1Click(); }));
    // The window's menu is the program's only one: a right click on an edit field opens it too,
    // not the field's own edit menu.
    for (QWidget* child : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child))
            child->setContextMenuPolicy(Qt::NoContextMenu);
}

void TForm1::BindToLogger()
{
    TLogger* logger = FLogger.get();
    connect(logger, &TLogger::StateChanged, this, [this] { FollowLink(); });
    connect(logger, &TLogger::StatusTextChanged, this, [this](const QString& text) { StatusBar1->showMessage(text); });
    connect(logger, &TLogger::StatusTipChanged, this, [this](const QString& tip) { StatusBar1->setToolTip(tip); });
    connect(logger, &TLogger::VersionLineChanged, this,
            [this](const QString& line) { SetTextFromStart(VornVer, line); });
    connect(logger, &TLogger::StatusLineChanged, this,
            [this](const QString& line) { SetTextFromStart(VornSTATUS, line); });
    // The box follows the instrument without running its handler: the logger applies it itself.
    connect(logger, &TLogger::OutputSwitchChanged, this, [this](bool on) { CBONOFF->setChecked(on); });
    connect(logger, &TLogger::DeviceTypeChanged, this, [this](int model) {
        if (model == 1)
            CBAorD->setText(QStringLiteral("CH4を出力端子にする"));
        else if (model == 2)
            CBAorD->setText(QStringLiteral("CH3を出力端子にする"));
    });
    connect(logger, &TLogger::PortNotice, this,
            [this](const QString& text, bool problem) { FTray->Notify(text, problem); });
    connect(logger, &TLogger::ChannelNamesChanged, this, [this] { ShowChannelNamesInChart(); });
}

void TForm1::ShowWorkingValues()
{
    // Each control's handler finds the value already in force, so setting it changes nothing more.
    TimeSP->SetValue(FLogger->Interval());
    COM_NO->SetText(QString::fromUtf8(FLogger->Port()));
    CBRun->setChecked(FLogger->RunAtStart());
    CBONOFF->setChecked(FLogger->OutputSwitch());
    CBAorD->setChecked(FLogger->OutputMode());
    CBAutoONOFF->setChecked(FLogger->AutoSwitch());
    SETemp1->SetValue(FLogger->Temp1());
    SETemp2->SetValue(FLogger->Temp2());
    CBTemp1->SetItemIndex(FLogger->Temp1Action());
    CBTemp2->SetItemIndex(FLogger->Temp2Action());
    ShowOutputMode();
}

void TForm1::FormCreate(TStartMode mode)
{
    setWindowTitle(QStringLiteral("Vorn meter [0.05]"));
    COM_NO->SetItemIndex(0);
    UpdateButtons();
    if (mode != TStartMode::Headless)
        FTray->AddIcon();
    try {
        FLogger->LoadSettings();
    } catch (...) {
        ShowWorkingValues(); // what was read until the error, as the controls took it
        throw;
    }
    BOpView->SetDown(
        FLogger->IniFile->ReadBool(Settings::Section, Settings::OptinView.Name, Settings::OptinView.BoolDefault()));
    ShowWorkingValues();
    UpdateOptionView();
    FLogger->Start(mode);
}

void TForm1::FormCloseQuery()
{
    if (FLogger->Closed())
        return; // already closed once
    FTray->RemoveIcon();
    FLogger->Close();
}

QString TForm1::StatusText() const
{
    return StatusBar1->currentMessage();
}

void TForm1::SetStatusText(const QString& text)
{
    FLogger->SetStatusText(text);
}

// ---- Handlers.

void TForm1::BOnlineClick()
{
    FLogger->Press();
}

void TForm1::BGetTempClick()
{
    FLogger->MeasureNow();
}

void TForm1::TimeSPChange()
{
    FLogger->SetInterval(static_cast<int>(TimeSP->Value()));
}

void TForm1::TimeSPExit()
{
    if (TimeSP->Text().isEmpty())
        TimeSP->SetValue(1);
}

void TForm1::COM_NOChange()
{
    FLogger->SetPort(COM_NO->Text().toUtf8());
}

void TForm1::CBRunClick()
{
    FLogger->SetRunAtStart(CBRun->Checked());
}

void TForm1::CBAorDClick()
{
    ShowOutputMode();
    FLogger->SetOutputMode(CBAorD->Checked());
}

void TForm1::CBONOFFClick()
{
    FLogger->SetOutputSwitch(CBONOFF->Checked());
}

void TForm1::CBAutoONOFFClick()
{
    UpdateAutoControls();
    FLogger->SetAutoSwitch(CBAutoONOFF->Checked());
}

void TForm1::SETemp1Exit()
{
    ThresholdExit(SETemp1, &TLogger::StoreTemp1);
}

void TForm1::SETemp2Exit()
{
    ThresholdExit(SETemp2, &TLogger::StoreTemp2);
}

void TForm1::ThresholdExit(TSpinEdit* field, int (TLogger::*store)(int))
{
    // Typed by the user, so read with the user's decimal separator.
    bool ok = false;
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    const double typed = locale.toDouble(field->Text().trimmed(), &ok);
    if (!ok || !std::isfinite(typed))
        throw EConvertError::NotANumber(field->Text());
    const double whole = std::clamp(std::trunc(typed), double(field->MinValue()), double(field->MaxValue()));
    field->SetValue(static_cast<long long>(whole));
    field->SetValue(((*FLogger).*store)(static_cast<int>(field->Value())));
    TimeSPExit();
}

void TForm1::CBTemp1Change()
{
    FLogger->SetTemp1Action(CBTemp1->ItemIndex());
}

void TForm1::CBTemp2Change()
{
    FLogger->SetTemp2Action(CBTemp2->ItemIndex());
}

// ---- What the window shows.

void TForm1::UpdateButtons()
{
    // Measuring by hand only while the port is there; the port chosen only while offline.
    const TLinkState::TState state = FLogger->Link()->State();
    BGetTemp->setEnabled(state == TLinkState::TState::Online);
    COM_NO->setEnabled(state == TLinkState::TState::Offline);
}

void TForm1::ShowOutputMode()
{
    const bool outputMode = CBAorD->Checked();
    CBONOFF->setEnabled(outputMode);
    CBAutoONOFF->setEnabled(outputMode);
    UpdateAutoControls();
}

void TForm1::UpdateAutoControls()
{
    const bool enabled = CBAutoONOFF->isEnabled() && CBAutoONOFF->Checked();
    for (QWidget* control :
         {static_cast<QWidget*>(SETemp1), static_cast<QWidget*>(SETemp2), static_cast<QWidget*>(Label1),
          static_cast<QWidget*>(Label2), static_cast<QWidget*>(CBTemp1), static_cast<QWidget*>(CBTemp2)})
        control->setEnabled(enabled);
}

void TForm1::FollowLink()
{
    BOnline->setText(FLogger->OnLine() ? OfflineCaption : OnlineCaption);
    UpdateButtons();
    UpdateTrayState();
}

void TForm1::UpdateTrayState()
{
    FTray->SetToolTip(
        WithPublishingLines(TrayTipWithLogState(TrayTipText(FLogger->ShownState()), FLogger->LogFailing())));
    FTray->SetStopped(TrayShowsStopped(FLogger->ShownState().Kind));
    UpdateStateMarker();
}

QString TForm1::WithPublishingLines(const QString& tip) const
{
    const QString lines = FLogger->Publishers()->StateLines();
    return lines.isEmpty() ? tip : tip + QLatin1Char('\n') + lines;
}

void TForm1::UpdateStateMarker()
{
    QStringList problems;
    if (FLogger->LogFailing()) {
        const TLostLogLines lost = LostLogLines();
        QString text = LogLostText(LogFileName, FLogger->LogFailureReason());
        if (lost.Count > 0)
            text += QStringLiteral("\n%1 から %2 行が失われました")
                        .arg(lost.First.toString(QStringLiteral("HH:mm:ss")))
                        .arg(lost.Count);
        problems << text;
    }
    const TPublishers& publishers = *FLogger->Publishers();
    if (BrokerMissed(publishers.MqttStatus()))
        problems << MqttStatusLine(publishers.MqttStatus());
    if (ListenerMissed(publishers.ListenerStatus()))
        problems << ListenerStatusLine(publishers.ListenerStatus());
    problems << FLogger->SettingsNotes(); // what the start found wrong in the settings file
    const QString tip = problems.join(QLatin1Char('\n'));
    StateMarker->setToolTip(tip);
    StateMarker->setAccessibleDescription(tip);
    StateMarker->setVisible(!problems.isEmpty());
}

// ---- Window commands.

void TForm1::BOpViewClick()
{
    UpdateOptionView();
    FLogger->StoreBool(Settings::OptinView.Name, BOpView->Down());
}

void TForm1::UpdateOptionView()
{
    // One or two columns, each as wide as Bevel1. The window manager draws its frame outside
    // the window here, so the columns are the window's own width and nothing of them is cut.
    const int columns = BOpView->Down() ? 2 : 1;
    setFixedWidth(columns * Bevel1->width());
    BOpView->setText(BOpView->Down() ? QStringLiteral("<<") : QStringLiteral(">>"));
}

void TForm1::About1Click()
{
    if (FLogger->PutOff([this] { About1Click(); }))
        return;
    SetStatusText(QStringLiteral("Vorn meter version 0.05"));
    if (AboutBox)
        AboutBox->exec();
}

void TForm1::ViewLOGFILE1Click()
{
    const QString path = LogFileName;
    // Nothing opens a file that is not there: before the day's first line the log is created
    // empty, which shows the user that nothing has been logged yet.
    const auto failed = [this, path](const QString& reason) {
        FLogger->SetStatusText(QStringLiteral("ログを開けませんでした: ") + path);
        FLogger->SetStatusTip(reason);
    };
    if (const QString reason = CreateFileIfMissing(path); !reason.isEmpty())
        return failed(reason);
    FLogger->SetStatusText(QStringLiteral("ログを表示しました"));
    FLogger->SetStatusTip(QString());
    if (OpenDocument)
        OpenDocument(path, failed);
}

void TForm1::ViewGraph1Click()
{
    if (!FChartWindow) {
        // Built on first use: nothing of the chart exists, reads a log or is even loaded before.
        QString problem;
        const std::optional<TChartEntries> chart = ChartEntries(&problem);
        if (!chart) {
            ShowError(QStringLiteral("グラフを表示できません。グラフのモジュールを読み込めませんでした: ") + problem);
            return;
        }
        FChartWindow = chart->OpenWindow(
            FLogger->Paths().LogFolder, LogFileName,
            [this]() -> std::optional<TChartThresholds> {
                if (!FLogger->OutputMode() || !FLogger->AutoSwitch())
                    return std::nullopt; // the thresholds act only while automatic switching is on
                return TChartThresholds{double(FLogger->Temp1()), double(FLogger->Temp2())};
            },
            FLogger->ChannelNames());
    }
    FChartWindow->showNormal();
    FChartWindow->raise();
    FChartWindow->activateWindow();
}

void TForm1::FormShow()
{
    FTray->ShowWindow();
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    RunGuarded([this] { FormCloseQuery(); });
    event->accept();
    if (OnClosed)
        OnClosed();
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        FTray->WindowMinimized();
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!FShownBefore) {
        // Centred on the desktop when first shown; after that it stays where the user put it.
        FShownBefore = true;
        if (const QScreen* desktop = screen())
            move(desktop->availableGeometry().center() - rect().center());
    }
    QWidget::showEvent(event);
    if (!event->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->exec(event->globalPos());
}
