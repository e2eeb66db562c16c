// The chart window, opened through the main window's menu on a small set of logs.
#include "chart/ChartWindow.h"
#include "support/AccessibleTree.h"
#include "support/MainWindowFixture.h"
#include "support/WaitUntil.h"
#include "widgets/Controls.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <qcustomplot.h>

namespace {

class ChartWindowTest : public MainWindowTest {
protected:
    const QDate Today = QDate::currentDate();

    // A day's log: a going online, then measurements every `minutes` from 08:00 on, with a
    // second going online (a new segment) halfway when asked.
    void WriteDay(const QDate& day, int count, bool restartHalfway)
    {
        QByteArray text = "# Vorn meter Version0.05 with VORN-TM 1\r\n";
        for (int i = 0; i < count; ++i) {
            if (restartHalfway && i == count / 2)
                text += "# Vorn meter Version0.05 with VORN-TM 1\r\n";
            text += QDateTime(day, QTime(8, 0).addSecs(i * 60)).toString("yyyy/MM/dd HH:mm:ss,").toLatin1()
                    + "20.5,21.5,22.5,23.5\r\n";
        }
        WriteWholeFile(Path("vorn" + day.toString("yyMMdd") + ".csv"), text);
    }

    // View Graph chosen: the one chart window it opens, its first reading done.
    TChartWindow* OpenChartAndWaitForItsReading()
    {
        Form->ViewGraph1->trigger();
        const QList<TChartWindow*> windows = ChartWindows();
        EXPECT_EQ(windows.size(), 1);
        if (windows.size() != 1)
            return nullptr;
        TChartWindow* chart = windows.front();
        EXPECT_TRUE(WaitUntil([&] { return !chart->Loading(); }));
        return chart;
    }

    static QList<TChartWindow*> ChartWindows()
    {
        QList<TChartWindow*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* chart = dynamic_cast<TChartWindow*>(widget))
                windows << chart;
        return windows;
    }

    static int Gaps(QCustomPlot* plot, int channel)
    {
        int gaps = 0;
        for (const QCPGraphData& d : *plot->graph(channel)->data())
            gaps += std::isnan(d.value) ? 1 : 0;
        return gaps;
    }
};

} // namespace

TEST_F(ChartWindowTest, OpenedFromTheMenuShowsThePeriodAndFollowsMeasurements)
{
    WriteDay(Today.addDays(-1), 30, true);
    WriteDay(Today.addDays(-8), 10, false);
    StartSimulator();
    WriteSettings({"IO=1", "Auto=1", "Temp1=25", "Temp2=15"});
    Start();

    QStringList items;
    for (QAction* action : Form->PopupMenu1->actions())
        items << action->text();
    EXPECT_EQ(items, QStringList({"About", "View LOG", "View Graph", "Export Text Data", "Publishing",
                                  "Channel names...", "Exit"}));
    EXPECT_TRUE(ChartWindows().isEmpty()) << "nothing of the chart before it is opened";

    Online(); // measures once: today's log gets its first line
    ASSERT_TRUE(Form->Logger().OnLine());
    Form->ViewGraph1->trigger();
    ASSERT_EQ(ChartWindows().size(), 1);
    TChartWindow* chart = ChartWindows().front();
    EXPECT_EQ(chart->windowTitle(), "Vorn meter Graph");
    EXPECT_FALSE(chart->isModal());
    ASSERT_TRUE(WaitUntil([&] { return !chart->Loading(); }));
    EXPECT_EQ(chart->Period().Kind, TPeriodKind::Day);
    EXPECT_EQ(chart->Period().From, Today);
    EXPECT_EQ(chart->Canvas().Points().size(), 1u) << "today: the measurement of going online";
    EXPECT_TRUE(chart->Canvas().ThresholdsShown()) << "automatic switching is on";

    // The menu again brings the same window forward.
    Form->ViewGraph1->trigger();
    EXPECT_EQ(ChartWindows().size(), 1);

    // A measurement appears at once.
    MeasureNow();
    EXPECT_TRUE(WaitUntil([&] { return chart->Canvas().Points().size() == 2; }));
    EXPECT_FALSE(chart->Plot()->graph(0)->data()->isEmpty());

    // Yesterday: its points, and a gap where the program went online again.
    chart->StepPeriod(-1);
    ASSERT_TRUE(WaitUntil([&] { return !chart->Loading(); }));
    EXPECT_EQ(chart->Period().From, Today.addDays(-1));
    EXPECT_EQ(chart->Canvas().Points().size(), 30u);
    for (int channel = 0; channel < LogChannels; ++channel)
        EXPECT_EQ(Gaps(chart->Plot(), channel), 1) << "channel " << channel + 1;

    // A week back from this week: the older file's day, and nothing of the days after.
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Week, Today));
    chart->StepPeriod(-1);
    ASSERT_TRUE(WaitUntil([&] { return !chart->Loading(); }));
    const TChartPeriod lastWeek = StepPeriod(PeriodHolding(TPeriodKind::Week, Today), -1);
    size_t expected = 0;
    for (const QDate& day : {Today.addDays(-1), Today.addDays(-8)})
        if (day >= lastWeek.From && day <= lastWeek.To)
            expected += day == Today.addDays(-1) ? 30 : 10;
    EXPECT_EQ(chart->Canvas().Points().size(), expected);

    // Automatic switching off: the threshold lines go (the window looks every second).
    Form->CBAutoONOFF->SetChecked(false);
    EXPECT_TRUE(WaitUntil([&] { return !chart->Canvas().ThresholdsShown(); }, 5000));

    // Saved as a picture; closing the window deletes it.
    EXPECT_EQ(chart->SaveTo(Path("graph.png")), QString());
    EXPECT_FALSE(QImage(Path("graph.png")).isNull());
    chart->close();
    EXPECT_TRUE(WaitUntil([&] { return ChartWindows().isEmpty(); }));
}

TEST_F(ChartWindowTest, AnotherPeriodOrClosingStopsTheReadingUnderWay)
{
    qint64 bytes = 0;
    for (int d = 1; d <= 60; ++d) {
        WriteDay(Today.addDays(-d), 3000, false);
        bytes += QFileInfo(Path("vorn" + Today.addDays(-d).toString("yyMMdd") + ".csv")).size();
    }
    WriteSettings({});
    Start();
    TChartWindow* chart = OpenChartAndWaitForItsReading();
    ASSERT_NE(chart, nullptr);
    // The reading a period starts, looked at from outside the window.
    auto reading = [&] {
        QFuture<TLogData> newest;
        for (auto* load : chart->findChildren<QFutureWatcher<TLogData>*>())
            newest = load->future();
        return newest;
    };

    // Periods chosen one after the other: the readings no longer wanted stop early, and only
    // the last one's points are shown.
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Everything, Today));
    const QFuture<TLogData> everything = reading();
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Year, Today));
    const QFuture<TLogData> year = reading();
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Day, Today.addDays(-3)));
    ASSERT_TRUE(WaitUntil([&] { return !chart->Loading() && everything.isFinished() && year.isFinished(); }));
    EXPECT_EQ(chart->Canvas().Points().size(), 3000u);
    for (const QFuture<TLogData>& dropped : {everything, year}) {
        EXPECT_TRUE(dropped.result().Cancelled);
        EXPECT_LT(dropped.result().BytesRead, bytes) << "read on after it was cancelled";
    }
    // Legend toggling hides a channel and shows it again.
    chart->Canvas().ToggleChannel(2);
    EXPECT_FALSE(chart->Canvas().ChannelVisible(2));
    chart->Canvas().ToggleChannel(2);
    EXPECT_TRUE(chart->Canvas().ChannelVisible(2));

    // Closed while reading everything: the reading stops, and the window is gone.
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Everything, Today));
    const QFuture<TLogData> closed = reading();
    delete chart;
    ASSERT_TRUE(closed.isFinished()) << "the window waits only for the chunk being parsed";
    EXPECT_TRUE(closed.result().Cancelled);
    EXPECT_LT(closed.result().BytesRead, bytes);
    EXPECT_TRUE(ChartWindows().isEmpty());
}

TEST_F(ChartWindowTest, FollowsTheLogThroughACutBackAndInTheWholePeriod)
{
    WriteSettings({});
    Start();
    const QDateTime now = QDateTime::currentDateTime();
    auto line = [&](int secondsAgo, const char* value) {
        return now.addSecs(-secondsAgo).toString("yyyy/MM/dd HH:mm:ss,").toLatin1() + value + "\r\n";
    };
    WriteWholeFile(LogFileName, "# Vorn meter Version0.05 with VORN-TM 1\r\n" + line(300, "20.0"));
    Form->ViewGraph1->trigger();
    ASSERT_EQ(ChartWindows().size(), 1);
    TChartWindow* chart = ChartWindows().front();
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Everything, Today));
    ASSERT_TRUE(WaitUntil([&] { return !chart->Loading(); }));
    ASSERT_EQ(chart->Canvas().Points().size(), 1u);
    auto* watcher = chart->findChild<QFileSystemWatcher*>();
    ASSERT_NE(watcher, nullptr);

    // A short write (half a line), taken back, then the whole line: the chart takes the line
    // once, and nothing of the half line.
    auto change = [&](const std::function<void(QFile&)>& write) {
        // Connected after the window's own handler: once this one has run, the window has read.
        bool changed = false;
        const QMetaObject::Connection seen =
            QObject::connect(watcher, &QFileSystemWatcher::fileChanged, [&changed] { changed = true; });
        QFile file(LogFileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Append));
        write(file);
        file.close();
        ASSERT_TRUE(WaitUntil([&] { return changed; }));
        QObject::disconnect(seen);
    };
    const qint64 before = QFileInfo(LogFileName).size();
    change([&](QFile& file) { file.write(line(240, "2").left(22)); });
    change([&](QFile& file) { file.resize(before); });
    change([&](QFile& file) { file.write(line(240, "21.0")); });
    ASSERT_TRUE(WaitUntil([&] { return chart->Canvas().Points().size() >= 2; }));
    const std::vector<TLogPoint>& points = chart->Canvas().Points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].Values[0], 21.0f);

    // The whole period grows with the log, and stays shown whole.
    change([&](QFile& file) { file.write(line(0, "22.0")); });
    ASSERT_TRUE(WaitUntil([&] { return chart->Canvas().Points().size() == 3; }));
    EXPECT_GE(chart->Plot()->xAxis->range().upper, double(chart->Canvas().Points().back().Time) / 1000.0);
}

TEST_F(ChartWindowTest, EveryControlHasAnAccessibleName)
{
    WriteDay(Today, 10, false);
    WriteSettings({});
    Start();
    TChartWindow* chart = OpenChartAndWaitForItsReading();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(UnnamedControls(chart), QStringList());
}

TEST_F(ChartWindowTest, TheHeadingFollowsTheZoomAndAnotherKindStaysInThePeriodShown)
{
    // A past year's days (not this year, so "today" is never the anchor).
    const QDate june(Today.year() - 2, 6, 12);
    for (const QDate& day : {june.addMonths(-3), june, june.addDays(1)})
        WriteDay(day, 60, false);
    TChartWindow chart(Dir.path(), QString(), {});
    chart.show();
    auto* title = chart.findChild<QLabel*>("PeriodTitle");
    auto* kind = chart.findChild<QComboBox*>("PeriodKind");
    ASSERT_TRUE(title && kind);
    chart.ShowPeriod(PeriodHolding(TPeriodKind::Year, june));
    ASSERT_TRUE(WaitUntil([&] { return !chart.Loading(); }));
    EXPECT_EQ(title->text(), june.toString("yyyy"));

    // Zoomed by the wheel to a part of the year: the heading names that part; the whole period
    // again: the year.
    QCustomPlot* plot = chart.Plot();
    const double from = double(DayStartMSecs(june)) / 1000, to = double(DayStartMSecs(june.addDays(2))) / 1000;
    plot->xAxis->setRange(from, to);
    EXPECT_EQ(title->text(), RangeTitle(from, to));
    EXPECT_EQ(title->text(), june.toString("yyyy/MM/dd - ") + june.addDays(1).toString("yyyy/MM/dd"));
    chart.findChild<QPushButton*>("BWhole")->click();
    EXPECT_EQ(title->text(), june.toString("yyyy"));

    // The year turned into a month: a month of that year, the zoomed one when zoomed.
    auto choose = [&](int index) {
        kind->setCurrentIndex(index);
        emit kind->activated(index);
        EXPECT_TRUE(WaitUntil([&] { return !chart.Loading(); }));
    };
    choose(2); // 月
    EXPECT_EQ(chart.Period().From, QDate(june.year(), 1, 1));
    choose(3); // 年
    plot->xAxis->setRange(from, to);
    choose(2);
    EXPECT_EQ(chart.Period().From, QDate(june.year(), 6, 1));
    EXPECT_EQ(title->text(), june.toString("yyyy/MM"));
    EXPECT_EQ(chart.Canvas().Points().size(), 120u);
}

TEST_F(ChartWindowTest, AFlatShiftDragZoomsToAReadableValueSpan)
{
    const QDate day = Today.addDays(-1);
    WriteDay(day, 600, false);
    TChartWindow chart(Dir.path(), QString(), {});
    chart.show();
    chart.ShowPeriod(PeriodHolding(TPeriodKind::Day, day));
    ASSERT_TRUE(WaitUntil([&] { return !chart.Loading(); }));
    QCustomPlot* plot = chart.Plot();
    plot->replot();
    const QRect area = plot->axisRect()->rect();
    const QCPRange before = plot->xAxis->range();

    // Pressed with Shift, dragged 200 pixels across and one down, released.
    const QPoint start = area.center() - QPoint(100, 0), end = area.center() + QPoint(100, 1);
    auto send = [&](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, plot->mapToGlobal(at), Qt::LeftButton, buttons, Qt::ShiftModifier);
        QApplication::sendEvent(plot, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);

    EXPECT_NEAR(plot->xAxis->range().size(), before.size() * 200 / area.width(), before.size() / area.width() * 2)
        << "the time axis zoomed to the drag";
    EXPECT_GE(plot->yAxis->range().size(), 0.5 - 1e-9) << "a flat drag zoomed to hundredths of a degree";
    EXPECT_NE(chart.findChild<QLabel*>("PeriodTitle")->text(), PeriodTitle(chart.Period()));
}

TEST_F(ChartWindowTest, TheLegendNamesTheChannelsAndFollowsANewName)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=10\r\n[Channels]\r\nName1=温室\r\n");
    Start();
    TChartWindow* chart = OpenChartAndWaitForItsReading();
    ASSERT_NE(chart, nullptr);
    const auto legend = [&] {
        QStringList names;
        for (int channel = 0; channel < LogChannels; ++channel)
            names << chart->Plot()->graph(channel)->name();
        return names;
    };
    EXPECT_EQ(legend(), QStringList({"温室", "CH2", "CH3", "CH4"}));
    // Named in the dialog while the chart is open: the open chart follows at once.
    Form->Logger().SetChannelNames({{QStringLiteral("温室"), QStringLiteral("外気")}});
    EXPECT_EQ(legend(), QStringList({"温室", "外気", "CH3", "CH4"}));
    Form->Logger().SetChannelNames({});
    EXPECT_EQ(legend(), QStringList({"CH1", "CH2", "CH3", "CH4"}));
}
