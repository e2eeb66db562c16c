// The main window: construction, handler wiring, the window's own commands and the close.
#include "main/Form1.h"

#include "app/ChartLoader.h"
#include "app/DocumentOpener.h"
#include "data/MeasurementLog.h"
#include "data/SettingsKeys.h"
#include "device/Const.h"
#include "dialogs/AboutBox.h"
#include "main/TrayResidence.h"
#include "publish/Publishers.h"
#include "widgets/Controls.h"
#include "widgets/ErrorBox.h"
#include "widgets/EventGuard.h"
#include "widgets/LongTimer.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

TForm1::TForm1(TProgramPaths paths, QWidget* parent)
    : QWidget(parent), FPaths(std::move(paths)), FTray(std::make_unique<TTrayResidence>(this)),
      FExchangeGate(ExchangeGateHooks())
{
    CreateControls();
    ConnectHandlers();
    CreateLink();
    CreatePublishers();
    OpenDocument = [this](const QString& path, std::function<void(const QString& reason)> failed) {
        OpenInDesktop(path, this, std::move(failed));
    };
    RS232.SetPortMap([this](const QByteArray& portName) { return PortDevice(portName); });
    WatchLogWrites();
}

TForm1::~TForm1()
{
    SetLogWriteObserver({});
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
    CBTemp1->OnChange = [this] { CBTemp1Change(); };
    CBTemp2->OnChange = [this] { CBTemp2Change(); };
    Timer1->OnTimer = [this] { Timer1Timer(); };
    connect(BOnline, &QPushButton::clicked, this, Guarded([this] { BOnlineClick(); }));
    connect(BGetTemp, &QPushButton::clicked, this, Guarded([this] { BGetTempClick(); }));
    connect(About1, &QAction::triggered, this, Guarded([this] { About1Click(); }));
    connect(ViewLOGFILE1, &QAction::triggered, this, Guarded([this] { ViewLOGFILE1Click(); }));
    connect(ViewGraph1, &QAction::triggered, this, Guarded([this] { ViewGraph1Click(); }));
    connect(ExportTextData1, &QAction::triggered, this, Guarded([this] { ExportTextData1Click(); }));
    connect(Publishing1, &QAction::triggered, this, Guarded([this] { Publishing1Click(); }));
    connect(Exit1, &QAction::triggered, this, Guarded([this] { Exit1Click(); }));
    // The window's menu is the program's only one: a right click on an edit field opens it too,
    // not the field's own edit menu.
    for (QWidget* child : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child))
            child->setContextMenuPolicy(Qt::NoContextMenu);
}

QByteArray TForm1::PortDevice(const QByteArray& portName) const
{
    if (!IniFile)
        return {};
    return IniFile->ReadString(Settings::PortsSection, portName, QByteArray());
}

QString TForm1::StatusText() const
{
    return StatusBar1->currentMessage();
}

void TForm1::SetStatusText(const QString& text)
{
    StatusBar1->showMessage(text);
}

void TForm1::StoreBool(const char* key, bool value)
{
    if (IniFile)
        IniFile->WriteBool(Settings::Section, key, value);
}

void TForm1::StoreInteger(const char* key, int value)
{
    if (IniFile)
        IniFile->WriteInteger(Settings::Section, key, value);
}

void TForm1::StoreString(const char* key, const QByteArray& value)
{
    if (IniFile)
        IniFile->WriteString(Settings::Section, key, value);
}

void TForm1::COM_NOChange()
{
    // Another port: a link on the old one (only a waiting can be, the box is disabled
    // otherwise) goes offline, so the box never shows a port the link does not use.
    Take(TLinkState::TEvent::PortChange);
    StoreString(Settings::COM.Name, COM_NO->Text().toUtf8());
}

void TForm1::CBRunClick()
{
    StoreBool(Settings::Run.Name, CBRun->Checked());
}

void TForm1::BOpViewClick()
{
    UpdateOptionView();
    StoreBool(Settings::OptinView.Name, BOpView->Down());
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
    if (FExchangeGate.PutOff([this] { About1Click(); }))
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
        SetStatusText(QStringLiteral("ログを開けませんでした: ") + path);
        StatusBar1->setToolTip(reason);
    };
    if (const QString reason = CreateFileIfMissing(path); !reason.isEmpty())
        return failed(reason);
    SetStatusText(QStringLiteral("ログを表示しました"));
    StatusBar1->setToolTip(QString());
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
        FChartWindow = chart->OpenWindow(FPaths.LogFolder, LogFileName, [this]() -> std::optional<TChartThresholds> {
            if (!CBAorD->Checked() || !CBAutoONOFF->Checked())
                return std::nullopt; // the thresholds act only while automatic switching is on
            return TChartThresholds{double(SETemp1->Value()), double(SETemp2->Value())};
        });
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
