// Shutdown never waits for a person: a close request (a signal, the end of the session) ends the
// program's work whatever is open, through the close query.
#include "app/WindowShutdown.h"
#include "device/Delay.h"
#include "dialogs/AboutBox.h"
#include "dialogs/ExportFileDataForm.h"
#include "link/PortWait.h"
#include "support/MainWindowFixture.h"
#include "support/XServer.h"
#include "widgets/ErrorBox.h"
#include "window/TrayResidence.h"

#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <csignal>

TEST_F(MainWindowTest, AShutdownRequestClosesWhateverIsOpenAndRunsTheCloseQuery)
{
    struct Case {
        const char* What;
        std::function<void(TForm1&)> Open; // opens the window or wait; returns once it has ended
        int ShutDownAfterMs = 300;         // inside the window's or wait's own loop
    };
    // The real error box comes first: after a shutdown no real box opens in this process.
    const Case cases[] = {
        {"error box",
         [](TForm1&) {
             SetErrorPresenter({});
             ShowError("an export file cannot be written");
         }},
        {"export dialog", [](TForm1& form) { RunGuarded([&] { form.ExportTextData1Click(); }); }},
        {"About box", [](TForm1& form) { RunGuarded([&] { form.About1Click(); }); }},
        {"the window's menu", [](TForm1& form) { form.PopupMenu1->exec(QPoint(0, 0)); }},
        {"an exchange's wait", [](TForm1& form) { RunGuarded([&] { form.BOnlineClick(); }); }, 30},
        {"the waiting for a port",
         [](TForm1& form) {
             while (form.Logger().PortWait()->Active())
                 Delay(20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TSimOptions silent;
        silent.Silent = true; // going online waits for a version that never comes
        StartSimulator(silent);
        WriteSettings({c.What == std::string("the waiting for a port") ? "Run=1" : ""});
        if (c.What == std::string("the waiting for a port"))
            Sim.reset(); // nothing behind COM1: the start keeps trying
        Start();
        // Children of the window, as the program's entry makes them.
        auto* about = new TAboutBox(Form.get());
        auto* exportDialog = new TExportFileDataForm(Form.get());
        Form->AboutBox = about;
        Form->ExportFileDataForm = exportDialog;
        bool closed = false;
        Form->OnClosed = [&closed] { closed = true; };
        Form->show();
        QTimer::singleShot(c.ShutDownAfterMs, Form.get(), [this] { ShutDown(Form.get()); });
        c.Open(*Form);
        EXPECT_TRUE(closed);
        EXPECT_EQ(Form->Logger().IniFile, nullptr) << "the close query ran";
        EXPECT_FALSE(Form->Tray()->IconAdded());
        EXPECT_FALSE(Form->Logger().RS232.FOpened);
        EXPECT_FALSE(Form->Logger().PortWait()->Active());
        EXPECT_FALSE(about->isVisible());
        EXPECT_FALSE(exportDialog->isVisible());
        Form.reset();
        Sim.reset();
        SetErrorPresenter([this](const QString& message) { Errors << message; });
    }
}

// The program itself, stopped by SIGTERM while the error box of its start-up is open (the first
// measurement of going online at start cannot write its export file), on an X server of its own
// so that the test sees the box come up.
TEST_F(MainWindowTest, SigtermWithAnErrorBoxOpenAtStartEndsTheProgramWithStatusZero)
{
    const TXServer x;
    if (!x.Usable())
        GTEST_SKIP() << "no X server for the test: " << x.Missing.toStdString();
    StartSimulator();
    const QString program = Path("vornmeter");
    ASSERT_TRUE(CopyProgram(VORN_PROGRAM, program));
    WriteWholeFile(Path("vornmeter.ini"),
                   "[Vorn meter]\r\nRun=1\r\nCH1=1\r\nCH1FileName=" + Path("missing/ch1.txt").toUtf8()
                       + "\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(Sim->SlavePath()) + "\r\n");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = x.Environment(QProcessEnvironment::systemEnvironment());
    environment.insert("XDG_RUNTIME_DIR", Dir.path());
    process.setProcessEnvironment(environment);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_FALSE(x.WaitForWindow("Vornmeter").isEmpty()) << "the error box did not come up";
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(20000)) << "still running: something waits for a person";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(ReadWholeFile(Path("vornmeter.ini")).contains("VornVer=1\r\n"));
}
