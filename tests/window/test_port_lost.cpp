// A lost port: the adapter pulled out while online and plugged in again at the same link path (as
// a by-id name), going online at start before it is plugged in, and the waiting in between.
#include "VornSimulatorLink.h"
#include "data/IniFile.h"
#include "device/Const.h"
#include "link/PortWait.h"
#include "logger/LongTimer.h"
#include "logger/PortLostTexts.h"
#include "support/MainWindowFixture.h"
#include "support/WaitUntil.h"
#include "widgets/Controls.h"
#include "window/TrayResidence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

int Count(const QByteArray& text, const QByteArray& part)
{
    return static_cast<int>(text.count(part));
}

int OpenDescriptors()
{
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// What each open descriptor is, for a failure's message.
std::string DescriptorTargets()
{
    std::string targets;
    const QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        targets += fd.toStdString() + " -> " + QFile::symLinkTarget(fds.filePath(fd)).toStdString() + "\n";
    return targets;
}

const QByteArray Header = "# Vorn meter Version0.05 with ";

} // namespace

class PortLostTest : public MainWindowTest {
protected:
    std::unique_ptr<TVornSimulatorLink> Adapter;

    QByteArray LinkPath() const { return Path("by-id-vorn").toUtf8(); }

    // The log as a build without the diagnostic trace writes it: these tests count lines.
    QByteArray Log() const
    {
        if constexpr (!DebugMode)
            return MainWindowTest::Log();
        static const QList<QByteArray> traceTexts = {"★デバッグモード★", "ONLine",    "ON Line", "OFFLime",
                                                     "OFF Line",         "Timer1 ON", "GetTemp", "Exit Program"};
        QByteArray kept;
        for (const QByteArray& line : MainWindowTest::Log().split('\n')) {
            if (line.isEmpty())
                continue;
            // A stamped line is "yyyy/MM/dd HH:mm:ss," and its text.
            const QByteArray text = line.startsWith('#') ? QByteArray() : line.mid(20).chopped(1);
            const bool trace = traceTexts.contains(text) || text.startsWith("[Start Program] ")
                               || text.endsWith("をオープン") || text.startsWith("オープン成功(")
                               || text.endsWith("のオープンに失敗しました。") || text.startsWith("[Error] ");
            if (!trace)
                kept += line + '\n';
        }
        return kept;
    }

    // The adapter plugged in (or not) behind COM1's link, and the window started.
    void StartWith(const std::vector<QByteArray>& lines, bool pluggedIn = true, TSimOptions options = {})
    {
        Adapter = std::make_unique<TVornSimulatorLink>(LinkPath().toStdString(), options);
        if (!pluggedIn)
            Adapter->Unplug();
        QByteArray text = "[Vorn meter]\r\n";
        for (const QByteArray& line : lines)
            text += line + "\r\n";
        text += "[Ports]\r\nCOM1=" + LinkPath() + "\r\n";
        WriteWholeFile(SettingsPath(), text);
        Start();
    }
    void TearDown() override
    {
        Form.reset();
        Adapter.reset();
        MainWindowTest::TearDown();
    }
    std::vector<std::string> SentToAdapter() const
    {
        std::vector<std::string> texts;
        for (const auto& command : Adapter->Sim().Commands())
            texts.push_back(command.Text);
        return texts;
    }
    bool Back() const { return Form->Logger().OnLine() && !Form->Logger().PortLost() && Form->Logger().RS232.FOpened; }
};

TEST_F(PortLostTest, PulledAtEachStageThePortIsClosedLoggedShownAndTheDeviceComesBack)
{
    struct Case {
        const char* Stage;
        std::function<void()> Pull; // pulls the adapter while online, at its stage
        int LoggedLines;            // what the log got from the pull on: the lost line, and a
                                    // measurement read in full before the line went
        const char* OutputMode;
    };
    const Case cases[] = {
        {"idle", [this] { Adapter->Unplug(); }, 1, "ANAL"},
        {"an output command's wait inside a measurement",
         [this] {
             // Automatic switching that always sends SWON; its 50 ms wait is where the line goes.
             Form->CBAorD->SetChecked(true);
             Form->CBAutoONOFF->SetChecked(true);
             Form->SETemp1->SetValue(0);
             const size_t sent = Adapter->Sim().Commands().size();
             std::thread pull([&] {
                 Adapter->Sim().WaitForCommands(sent + 2, 5s); // TEMP, SWON
                 Adapter->Unplug();
             });
             MeasureNow();
             pull.join();
         },
         2, "DIGI"},
        {"the middle of a reply",
         [this] {
             // The reply's first bytes are on the line, its end never comes: pulled while the
             // program waits for the rest.
             Adapter->Sim().ScriptCutOffTemperatureReply(std::string(40, '7'));
             const size_t sent = Adapter->Sim().Commands().size();
             std::thread pull([&] {
                 Adapter->Sim().WaitForCommands(sent + 1, 5s);
                 Adapter->Sim().WaitForOutputWritten(5s);
                 Adapter->Unplug();
             });
             MeasureNow();
             pull.join();
         },
         1, "ANAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stage);
        TSimOptions paced;
        paced.Paced = true;
        StartWith({}, true, paced);
        Online();
        ASSERT_TRUE(Back());
        const QByteArray logBefore = Log();
        c.Pull();
        ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
        EXPECT_FALSE(Form->Logger().RS232.FOpened) << "closed at once, so that the device can come back";
        EXPECT_TRUE(Form->Logger().OnLine());
        EXPECT_EQ(Form->BOnline->text(), QString("オフライン"));
        const QByteArray lost = Log().mid(logBefore.size());
        EXPECT_EQ(Count(lost, "\r\n"), c.LoggedLines) << "no cut-off measurement: " << lost.constData();
        EXPECT_EQ(Count(lost, "7777"), 0);
        EXPECT_TRUE(lost.split('\n').at(c.LoggedLines - 1).startsWith("# COM1 (" + LinkPath() + ") lost at "))
            << lost.constData();
        // The line fits the narrow window: the COM name and the state; the path in its tool tip.
        EXPECT_EQ(Form->StatusText(), QString("COM1 切断・機器待ち"));
        EXPECT_TRUE(Form->StatusBar1->toolTip().contains("COM1 (" + LinkPath() + ") との接続が切れました"));
        EXPECT_TRUE(Form->StatusBar1->toolTip().startsWith('['));
        EXPECT_LE(Form->StatusBar1->fontMetrics().horizontalAdvance(Form->StatusText()), Form->width())
            << "fits the narrow window";
        EXPECT_FALSE(Form->BGetTemp->isEnabled()) << "nothing to measure while the port is lost";
        EXPECT_TRUE(Form->Tray()->Stopped());
        EXPECT_TRUE(Form->Tray()->ToolTip().startsWith("Vorn meter\n接続が切れました ("));
        EXPECT_EQ(Form->Tray()->Notifications().size(), 1);

        Adapter->PlugIn();
        ASSERT_TRUE(WaitUntil([&] { return Back(); }));
        const auto sent = SentToAdapter();
        ASSERT_GE(sent.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
                  (std::vector<std::string>{"", "VERS", c.OutputMode}))
            << "the online command's own sequence";
        const QByteArray back = Log().mid(logBefore.size() + lost.size());
        EXPECT_TRUE(back.startsWith(Header + "VORN-TM 1 FW 1.08\r\n# COM1 (" + LinkPath() + ") back at "))
            << back.constData();
        EXPECT_EQ(Form->Tray()->Notifications().size(), 2);
        EXPECT_TRUE(Form->Tray()->ToolTip().startsWith("Vorn meter\n["));
        EXPECT_TRUE(Form->Timer1->Enabled());
        EXPECT_FALSE(Form->Logger().PortWait()->Active());
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        Form.reset();
        Adapter.reset();
        QFile::remove(LogFileName);
    }
}

TEST_F(PortLostTest, PulledWhileGoingOnlineAPressFailsOnceOrTheDeviceIsWaitedFor)
{
    struct Case {
        int VanishAfter; // commands until the line goes
        bool Waiting;    // going online had succeeded: the device is waited for
    };
    // After the lone CR: no version comes, so the press fails as a press does, once. After the
    // output mode (in its 50 ms wait): the program was online and waits for the device.
    const Case cases[] = {{1, false}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.VanishAfter);
        TSimOptions options;
        options.VanishAfter = c.VanishAfter;
        StartWith({}, true, options);
        Online();
        EXPECT_FALSE(Form->Logger().RS232.FOpened);
        EXPECT_EQ(Form->Logger().OnLine(), c.Waiting);
        EXPECT_EQ(Form->Logger().PortLost(), c.Waiting);
        EXPECT_EQ(Form->Logger().PortWait()->Active(), c.Waiting);
        EXPECT_EQ(Form->StatusText() == QString("オンラインに失敗しました。"), !c.Waiting);
        EXPECT_EQ(Count(Log(), ") lost at "), c.Waiting ? 1 : 0);
        Adapter->PlugIn(TSimOptions{}); // one that stays
        if (c.Waiting) {
            EXPECT_TRUE(WaitUntil([&] { return Back(); }));
        }
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        Form.reset();
        Adapter.reset();
        QFile::remove(LogFileName);
    }
}

TEST_F(PortLostTest, TenPullsInARowGiveOneHeaderPerReturnOneTimerAndNoLeakedDescriptor)
{
    StartWith({});
    Online();
    ASSERT_TRUE(Back());
    Settle();
    // Objects that earlier tests left for deferred deletion close their descriptors when they go:
    // let them go before counting, so that the count compares this test's own descriptors.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int descriptors = OpenDescriptors();
    const std::string before = DescriptorTargets();
    for (int pull = 0; pull < 10; ++pull) {
        Adapter->Unplug();
        ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); })) << pull;
        Adapter->PlugIn();
        ASSERT_TRUE(WaitUntil([&] { return Back(); })) << pull;
        // One going online on the new line, with its one measurement: no second chain of ticks.
        const auto sent = SentToAdapter();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "VERS"), 1) << pull;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "TEMP"), 1) << pull;
    }
    Settle(); // the last measurement's line synced: its descriptor closed
    const QByteArray log = Log();
    EXPECT_EQ(Count(log, Header), 11);
    EXPECT_EQ(Count(log, ") lost at "), 10);
    EXPECT_EQ(Count(log, ") back at "), 10);
    EXPECT_EQ(Form->Tray()->Notifications().size(), 20);
    EXPECT_TRUE(Form->Timer1->Enabled());
    EXPECT_EQ(Form->Timer1->Interval(), 600000);
    EXPECT_EQ(OpenDescriptors(), descriptors) << "before:\n" << before << "after:\n" << DescriptorTargets();
}

TEST_F(PortLostTest, PluggedBackAsTheOtherModelTheModelIsAdoptedAgain)
{
    StartWith({"CH4=1"});
    Online();
    ASSERT_TRUE(Back());
    ASSERT_EQ(Form->Logger().DeviceType(), 1);
    Adapter->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
    TSimOptions model2;
    model2.Model = 2;
    Adapter->PlugIn(model2);
    ASSERT_TRUE(WaitUntil([&] { return Back(); }));
    EXPECT_EQ(Form->Logger().DeviceType(), 2);
    EXPECT_EQ(Form->VornVer->text(), QString("VORN-TM 2 FW 1.08"));
    EXPECT_TRUE(Settings().contains("VornVer=2\r\n"));
    EXPECT_TRUE(Settings().contains("CH4=0\r\n"));
    EXPECT_EQ(Form->CBAorD->text(), QString("CH3を出力端子にする"));
}

TEST_F(PortLostTest, WhileWaitingTicksExportTheTextsWithoutAValueAndLogNothing)
{
    const QByteArray exportFile = Path("ch1.txt").toUtf8();
    StartWith({"CH1=1", "CH1FileName=" + exportFile, "CH1MsgA=A:", "CH1MsgB=:B"});
    Online();
    ASSERT_TRUE(Back());
    ASSERT_NE(ReadWholeFile(exportFile), QByteArray("A::B\r\n"));
    Adapter->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
    const QByteArray log = Log();
    RunGuarded([this] { Form->Logger().Timer1Timer(); });
    MeasureNow();
    EXPECT_EQ(ReadWholeFile(exportFile), QByteArray("A::B\r\n"));
    EXPECT_EQ(Log(), log);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(PortLostTest, APathThatStaysButNeverAnswersIsTriedAtGrowingIntervals)
{
    StartWith({});
    Online();
    ASSERT_TRUE(Back());
    Adapter->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
    TSimOptions silent;
    silent.Silent = true;
    Adapter->PlugIn(silent);
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortWait()->FailedTries() >= 3; }, 30000));
    EXPECT_TRUE(Form->Logger().PortLost());
    EXPECT_FALSE(Form->Logger().RS232.FOpened) << "no try holds the port between tries";
    const auto sent = SentToAdapter();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "VERS"), Form->Logger().PortWait()->FailedTries())
        << "one try at a time, each its lone CR and version query";
    EXPECT_EQ(Count(Log(), ") lost at "), 1) << "the tries add nothing to the log";
    // One press of the button ends the waiting and goes offline normally.
    Online();
    EXPECT_FALSE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->Logger().PortLost());
    EXPECT_FALSE(Form->Logger().PortWait()->Active());
    EXPECT_EQ(Form->BOnline->text(), QString("オンライン"));
    EXPECT_TRUE(Form->VornVer->text().isEmpty());
}

TEST_F(PortLostTest, ALinkPointingAtNothingIsWaitedForWithoutTries)
{
    StartWith({});
    Online();
    ASSERT_TRUE(Back());
    Adapter->PointAtNothing();
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
    // Once the waiting has looked, an absent path leaves nothing armed: only a change in a
    // watched folder can bring a try.
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortWait()->FirstLookDone(); }));
    EXPECT_EQ(Form->Logger().PortWait()->FailedTries(), 0);
    EXPECT_FALSE(Form->Logger().PortWait()->LookScheduled());
    EXPECT_TRUE(Form->Logger().PortWait()->Active());
    EXPECT_FALSE(Form->Logger().PortWait()->Watched().isEmpty());
    Adapter->PlugIn();
    EXPECT_TRUE(WaitUntil([&] { return Back(); }));
}

TEST_F(PortLostTest, GoingOnlineAtStartKeepsTryingUntilTheAdapterComes)
{
    StartWith({"Run=1"}, false);
    // Waiting, and shown as a lost port is: online in the window's terms, nothing to measure.
    EXPECT_TRUE(Form->Logger().OnLine());
    EXPECT_EQ(Form->StatusText(), QString("COM1 接続失敗・機器待ち"));
    EXPECT_LE(Form->StatusBar1->fontMetrics().horizontalAdvance(Form->StatusText()), Form->width());
    EXPECT_TRUE(Form->StatusBar1->toolTip().contains(LinkPath()));
    EXPECT_TRUE(Form->Logger().RetryingStart());
    EXPECT_EQ(Form->BOnline->text(), QString("オフライン"));
    EXPECT_FALSE(Form->BGetTemp->isEnabled());
    EXPECT_FALSE(Form->COM_NO->isEnabled());
    EXPECT_TRUE(Form->Tray()->ToolTip().startsWith("Vorn meter\nオンラインに失敗しました。"));
    EXPECT_TRUE(Form->Tray()->Stopped());
    Adapter->PlugIn();
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().Link()->State() == TLinkState::TState::Online; }));
    EXPECT_FALSE(Form->Logger().RetryingStart());
    EXPECT_EQ(Form->BOnline->text(), QString("オフライン"));
    EXPECT_TRUE(Form->Timer1->Enabled());
    EXPECT_TRUE(Form->BGetTemp->isEnabled());
    EXPECT_FALSE(Form->Tray()->Stopped());
    EXPECT_EQ(Count(Log(), Header), 1);
    EXPECT_EQ(Count(Log(), "# COM1"), 0) << "nothing was lost";
    EXPECT_EQ(SentToAdapter(), (std::vector<std::string>{"", "VERS", "ANAL", "STAT", "STAT", "TEMP"}));
}

TEST_F(PortLostTest, APressOrAnotherPortEndsTheTryingAtStart)
{
    struct Case {
        const char* What;
        std::function<void(TForm1&)> Act;
    };
    const Case cases[] = {
        {"press", [](TForm1& form) { RunGuarded([&] { form.BOnlineClick(); }); }},
        {"port",
         [](TForm1& form) {
             form.COM_NO->SetText("COM2");
             RunGuarded([&] { form.COM_NOChange(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        StartWith({"Run=1"}, false);
        ASSERT_TRUE(Form->Logger().RetryingStart());
        c.Act(*Form);
        EXPECT_FALSE(Form->Logger().RetryingStart());
        EXPECT_FALSE(Form->Logger().OnLine());
        // Nothing is left that could try: no look armed, no folder watched, no measuring timer.
        EXPECT_FALSE(Form->Logger().PortWait()->Active());
        EXPECT_FALSE(Form->Logger().PortWait()->LookScheduled());
        EXPECT_TRUE(Form->Logger().PortWait()->Watched().isEmpty());
        EXPECT_FALSE(Form->Timer1->Enabled());
        Adapter->PlugIn();
        QCoreApplication::processEvents();
        EXPECT_FALSE(Form->Logger().OnLine()) << "a failed press stays a single failure";
        EXPECT_TRUE(Adapter->Sim().Commands().empty());
        Form.reset();
        Adapter.reset();
    }
}

namespace {

// What the window shows is what the link is: the button, OnLine, the measure button, the port
// box, the tray icon, and underneath the port, the timer and the waiting.
void ExpectWindowShowsTheLink(const TForm1& form)
{
    using TState = TLinkState::TState;
    const TState state = form.Logger().Link()->State();
    const bool waiting = state == TState::Waiting || state == TState::Trying;
    EXPECT_EQ(form.Logger().OnLine(), TLinkState::UserOnline(state));
    EXPECT_EQ(form.BOnline->text(), QString(form.Logger().OnLine() ? "オフライン" : "オンライン"));
    EXPECT_EQ(form.BGetTemp->isEnabled(), state == TState::Online);
    EXPECT_EQ(form.COM_NO->isEnabled(), state == TState::Offline);
    EXPECT_EQ(form.Tray()->Stopped(), state != TState::Online);
    EXPECT_EQ(form.Logger().RS232.FOpened, state == TState::Online) << "a port open exactly while online";
    EXPECT_EQ(form.Logger().PortWait()->Active(), waiting) << "a device waited for exactly while waiting";
    if (state == TState::Online) {
        EXPECT_TRUE(form.Timer1->Enabled());
    }
    if (!form.Logger().OnLine()) {
        EXPECT_FALSE(form.Timer1->Enabled());
    }
}

} // namespace

TEST_F(PortLostTest, AFailedStartThenTheButtonThenTheDeviceTheWindowAndTheWireAgree)
{
    // A new user: the logger starts before the adapter is plugged in.
    StartWith({"Run=1"}, false);
    EXPECT_EQ(Form->Logger().Link()->State(), TLinkState::TState::Waiting);
    ExpectWindowShowsTheLink(*Form);
    EXPECT_EQ(Form->BOnline->text(), QString("オフライン")) << "the waiting shows, as a lost port's does";
    // The natural click ends the waiting, visibly.
    Online();
    EXPECT_EQ(Form->Logger().Link()->State(), TLinkState::TState::Offline);
    ExpectWindowShowsTheLink(*Form);
    EXPECT_EQ(Form->StatusText(), QString("オフラインにしました。"));
    EXPECT_TRUE(Form->Tray()->ToolTip().endsWith("オフライン"));
    EXPECT_TRUE(Form->Logger().PortWait()->Watched().isEmpty()) << "nothing watches for the device any more";
    // Another click is one attempt, which fails while nothing is plugged in.
    Online();
    EXPECT_EQ(Form->StatusText(), QString("オンラインに失敗しました。"));
    ExpectWindowShowsTheLink(*Form);
    // The adapter comes: offline, nothing is tried.
    Adapter->PlugIn();
    EXPECT_TRUE(Form->Logger().PortWait()->Watched().isEmpty());
    EXPECT_TRUE(Adapter->Sim().Commands().empty());
    // The button now goes online with the online command's own sequence.
    Online();
    EXPECT_EQ(Form->Logger().Link()->State(), TLinkState::TState::Online);
    ExpectWindowShowsTheLink(*Form);
    EXPECT_EQ(SentToAdapter(), (std::vector<std::string>{"", "VERS", "ANAL", "STAT", "STAT", "TEMP"}));
    EXPECT_EQ(Count(Log(), Header), 1);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(PortLostTest, PressesAndAPortChangeDuringATryAreTakenWhenItEnds)
{
    // At each wait of a try (after the lone CR, after the version query, in the output mode's
    // wait), of a lost port's and of going online at start: one press, two presses (a double
    // click), or another COM name. Each is put off and then taken whole: the link ends offline,
    // and the window shows it.
    struct Case {
        bool AtStart;
        const char* During; // the command whose wait it comes in
        int Presses;        // 0: a port change instead
    };
    std::vector<Case> cases;
    for (const bool atStart : {false, true})
        for (const char* during : {"", "VERS", "ANAL"})
            for (const int presses : {1, 2, 0})
                cases.push_back({atStart, during, presses});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.AtStart ? "at start" : "lost") + ", during '" + c.During + "', "
                     + std::to_string(c.Presses) + " presses");
        if (c.AtStart) {
            StartWith({"Run=1"}, false);
        } else {
            StartWith({});
            Online();
            ASSERT_TRUE(Back());
            Adapter->Unplug();
            ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
        }
        ASSERT_EQ(Form->Logger().Link()->State(), TLinkState::TState::Waiting);
        Adapter->PlugIn();
        // The simulator's thread sees the command arrive; the press is posted to the window's
        // thread, which handles it inside the command's wait.
        bool acted = false;
        Adapter->Sim().SetCommandObserver(
            [&, form = Form.get()](const TVornSimulator::TCommand& command, const std::string&) {
                if (command.Text != c.During)
                    return;
                QMetaObject::invokeMethod(
                    form,
                    [&, form] {
                        if (acted)
                            return;
                        acted = true;
                        for (int press = 0; press < c.Presses; ++press)
                            RunGuarded([&] { form->BOnlineClick(); });
                        if (c.Presses == 0) {
                            form->COM_NO->SetText("COM2");
                            RunGuarded([&] { form->COM_NOChange(); });
                        }
                    },
                    Qt::QueuedConnection);
            });
        ASSERT_TRUE(WaitUntil([&] { return acted && Form->Logger().Link()->State() == TLinkState::TState::Offline; }))
            << int(Form->Logger().Link()->State());
        Adapter->Sim().SetCommandObserver({});
        ExpectWindowShowsTheLink(*Form);
        EXPECT_FALSE(Form->Logger().Link()->HasPutOff());
        if (c.Presses == 0) {
            EXPECT_EQ(Form->COM_NO->Text(), QString("COM2"));
        }
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        Form.reset();
        Adapter.reset();
        QFile::remove(LogFileName);
    }
}

TEST_F(PortLostTest, ACOMNameRepointedWhileWaitingIsFollowed)
{
    StartWith({});
    Online();
    ASSERT_TRUE(Back());
    Adapter->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return Form->Logger().PortLost(); }));
    // The adapter comes back under another name, and the user points COM1 at it with the set-up
    // tool (which replaces the settings file, as every writer does).
    const QByteArray otherPath = Path("by-id-other").toUtf8();
    TVornSimulatorLink other(otherPath.toStdString());
    TIniFile(SettingsPath()).WriteString("Ports", "COM1", otherPath);
    ASSERT_TRUE(WaitUntil([&] { return Back(); }));
    EXPECT_EQ(Form->Logger().RS232.DevicePath(), otherPath);
    EXPECT_EQ(other.Sim().Commands().size(), 6u) << "the online command's sequence on the new device";
    EXPECT_TRUE(Log().contains("# COM1 (" + otherPath + ") back at "));
    ExpectWindowShowsTheLink(*Form);
}

TEST(PortWaitRules, BackOffGrowsFromOneSecondToOneMinute)
{
    const std::pair<int, int> table[] = {{0, 0},     {1, 1000},  {2, 2000},  {3, 4000},    {4, 8000},
                                         {5, 16000}, {6, 32000}, {7, 60000}, {100, 60000}, {-1, 0}};
    for (const auto& [failed, delay] : table)
        EXPECT_EQ(RetryDelayMs(failed), delay) << failed;
}

TEST(PortWaitRules, ATryIsDueWhenThePathCameOrItsBackOffPassed)
{
    struct Case {
        bool Present, Before;
        int Failed;
        qint64 Since;
        bool Due;
    };
    const Case cases[] = {
        {false, false, 0, 99999, false}, {false, true, 3, 99999, false}, // absent: never
        {true, false, 5, 0, true},                                       // came (back): at once
        {true, true, 0, 0, true},        {true, true, 1, 999, false},    {true, true, 1, 1000, true},
        {true, true, 7, 59999, false},   {true, true, 7, 60000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TryDue(c.Present, c.Before, c.Failed, c.Since), c.Due)
            << c.Present << c.Before << " " << c.Failed << " " << c.Since;
}

TEST(PortLostTexts, TheTrayTipKeepsTheProgramNameAsItsFirstLine)
{
    const std::pair<TTrayState, QString> table[] = {
        {{TTrayState::Offline, {}, {}}, "Vorn meter\nオフライン"},
        {{TTrayState::Online, {}, {}}, "Vorn meter\nオンライン"},
        {{TTrayState::Online, "[12:00:05] 21.5,22.0", {}}, "Vorn meter\n[12:00:05] 21.5,22.0"},
        {{TTrayState::Online, QString(200, '7'), {}}, "Vorn meter\n" + QString(80, '7') + QChar(0x2026)},
        {{TTrayState::Lost, {}, "03:04:05"}, "Vorn meter\n接続が切れました (03:04:05)\n機器を待っています"},
        {{TTrayState::Waiting, {}, {}}, "Vorn meter\nオンラインに失敗しました。機器を待っています"},
    };
    for (const auto& [state, tip] : table)
        EXPECT_EQ(TrayTipText(state), tip);
}

TEST(PortLostTexts, TheTrayTipNamesTheChannelsAndTheirUnits)
{
    const std::pair<QByteArray, QString> table[] = {
        {"21.5,22.0,23.0,24.5", "[12:00:05] CH1 21.5 ℃  CH2 22.0 ℃  CH3 23.0 ℃  CH4 24.5 ℃"},
        {"21.5,22.0,,24.5", "[12:00:05] CH1 21.5 ℃  CH2 22.0 ℃  CH4 24.5 ℃"}, // the output channel's field
        {" -3.0,ERR", "[12:00:05] CH1 -3.0 ℃  CH2 ERR"},                      // no number: as it came
        {"", "[12:00:05] "},
    };
    for (const auto& [reply, tip] : table)
        EXPECT_EQ(TrayReadingText("12:00:05", reply), tip) << reply.constData();
}

TEST(PortLostTexts, LogLinesAreCommentsNamingThePortAndTheDevice)
{
    const QDateTime time(QDate(2024, 5, 1), QTime(13, 5, 9));
    EXPECT_EQ(PortLostLogLine("COM2", "/dev/serial/by-id/usb-x", time),
              QByteArray("# COM2 (/dev/serial/by-id/usb-x) lost at 2024/05/01 13:05:09, waiting for the device"));
    EXPECT_EQ(PortBackLogLine("COM2", "/dev/ttyUSB0", time),
              QByteArray("# COM2 (/dev/ttyUSB0) back at 2024/05/01 13:05:09"));
}
