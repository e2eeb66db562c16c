// The chart window, opened through the main window's menu on a small set of logs.
#include "chart/ChartWindow.h"
#include "support/MainWindowFixture.h"
#include "widgets/Controls.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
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

    static bool WaitFor(const std::function<bool()>& done, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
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
    EXPECT_EQ(items, QStringList({"About", "View LOG", "View Graph", "Export Text Data", "Publishing", "Exit"}));
    EXPECT_TRUE(ChartWindows().isEmpty()) << "nothing of the chart before it is opened";

    Online(); // measures once: today's log gets its first line
    ASSERT_TRUE(Form->OnLine);
    Form->ViewGraph1->trigger();
    ASSERT_EQ(ChartWindows().size(), 1);
    TChartWindow* chart = ChartWindows().front();
    EXPECT_EQ(chart->windowTitle(), "Vorn meter Graph");
    EXPECT_FALSE(chart->isModal());
    ASSERT_TRUE(WaitFor([&] { return !chart->Loading(); }));
    EXPECT_EQ(chart->Period().Kind, TPeriodKind::Day);
    EXPECT_EQ(chart->Period().From, Today);
    EXPECT_EQ(chart->Canvas().Points().size(), 1u) << "today: the measurement of going online";
    EXPECT_TRUE(chart->Canvas().ThresholdsShown()) << "automatic switching is on";

    // The menu again brings the same window forward.
    Form->ViewGraph1->trigger();
    EXPECT_EQ(ChartWindows().size(), 1);

    // A measurement appears at once.
    RunGuarded([this] { Form->BGetTempClick(); });
    EXPECT_TRUE(WaitFor([&] { return chart->Canvas().Points().size() == 2; }));
    EXPECT_FALSE(chart->Plot()->graph(0)->data()->isEmpty());

    // Yesterday: its points, and a gap where the program went online again.
    chart->StepPeriod(-1);
    ASSERT_TRUE(WaitFor([&] { return !chart->Loading(); }));
    EXPECT_EQ(chart->Period().From, Today.addDays(-1));
    EXPECT_EQ(chart->Canvas().Points().size(), 30u);
    for (int channel = 0; channel < LogChannels; ++channel)
        EXPECT_EQ(Gaps(chart->Plot(), channel), 1) << "channel " << channel + 1;

    // A week back from this week: the older file's day, and nothing of the days after.
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Week, Today));
    chart->StepPeriod(-1);
    ASSERT_TRUE(WaitFor([&] { return !chart->Loading(); }));
    const TChartPeriod lastWeek = StepPeriod(PeriodHolding(TPeriodKind::Week, Today), -1);
    size_t expected = 0;
    for (const QDate& day : {Today.addDays(-1), Today.addDays(-8)})
        if (day >= lastWeek.From && day <= lastWeek.To)
            expected += day == Today.addDays(-1) ? 30 : 10;
    EXPECT_EQ(chart->Canvas().Points().size(), expected);

    // Automatic switching off: the threshold lines go (the window looks every second).
    Form->CBAutoONOFF->SetChecked(false);
    EXPECT_TRUE(WaitFor([&] { return !chart->Canvas().ThresholdsShown(); }, 5000));

    // Saved as a picture; closing the window deletes it.
    EXPECT_EQ(chart->SaveTo(Path("graph.png")), QString());
    EXPECT_FALSE(QImage(Path("graph.png")).isNull());
    chart->close();
    EXPECT_TRUE(WaitFor([&] { return ChartWindows().isEmpty(); }));
}

TEST_F(ChartWindowTest, AnotherPeriodCancelsTheReadingUnderWay)
{
    for (int d = 1; d <= 40; ++d)
        WriteDay(Today.addDays(-d), 600, false);
    WriteSettings({});
    Start();
    Form->ViewGraph1->trigger();
    ASSERT_EQ(ChartWindows().size(), 1);
    TChartWindow* chart = ChartWindows().front();
    // Periods chosen one after the other: only the last one's points are shown.
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Everything, Today));
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Year, Today));
    chart->ShowPeriod(PeriodHolding(TPeriodKind::Day, Today.addDays(-3)));
    ASSERT_TRUE(WaitFor([&] { return !chart->Loading(); }));
    EXPECT_EQ(chart->Canvas().Points().size(), 600u);
    // Legend toggling hides a channel and shows it again.
    chart->Canvas().ToggleChannel(2);
    EXPECT_FALSE(chart->Canvas().ChannelVisible(2));
    chart->Canvas().ToggleChannel(2);
    EXPECT_TRUE(chart->Canvas().ChannelVisible(2));
    Form.reset(); // the program ends: the chart window goes with it
    EXPECT_TRUE(ChartWindows().isEmpty());
}
