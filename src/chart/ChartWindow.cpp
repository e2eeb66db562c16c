#include "chart/ChartWindow.h"

#include "chart/ChartPicture.h"
#include "logger/EventGuard.h"
#include "widgets/Fonts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcustomplot.h>

namespace {

constexpr qint64 LiveChunkBytes = 64 * 1024;

// The period kinds in the chooser's order.
constexpr TPeriodKind Kinds[] = {TPeriodKind::Day, TPeriodKind::Week, TPeriodKind::Month, TPeriodKind::Year,
                                 TPeriodKind::Everything};

QString ValuesText(const TLogPoint& point, const TChannelNames& names)
{
    QString text = point.LocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    for (int channel = 0; channel < LogChannels; ++channel)
        if (point.HasValue(channel))
            text += QStringLiteral("   %1 %2")
                        .arg(names.Label(channel + 1))
                        .arg(double(point.Values[size_t(channel)]), 0, 'f', 1);
    return text;
}

// The size of a log up to the end of its last whole line (0 when it has none, or is missing).
qint64 EndOfLastLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    const qint64 start = std::max<qint64>(0, size - TLogParser::MaxLineBytes - 1);
    file.seek(start);
    const QByteArray tail = file.read(size - start);
    const qsizetype lf = tail.lastIndexOf('\n');
    // No line end in the tail: a line too long to read, skipped by going on from the end.
    return lf >= 0 ? start + lf + 1 : (size - start > TLogParser::MaxLineBytes ? size : start);
}

} // namespace

TChartWindow::TChartWindow(QString logFolder, QString liveLog,
                           std::function<std::optional<TChartThresholds>()> thresholds)
    : FLogFolder(std::move(logFolder)), FLiveLog(std::move(liveLog)), FThresholds(std::move(thresholds))
{
    setObjectName(QStringLiteral("ChartWindow"));
    setWindowTitle(QStringLiteral("Vorn meter Graph"));
    setWindowFlag(Qt::Window);
    setFont(DesignFont());
    CreateControls();
    WatchLiveLog();
    UpdateThresholds();
    ShowPeriod(PeriodHolding(TPeriodKind::Day, QDate::currentDate()));
}

void TChartWindow::SetChannelNames(const TChannelNames& names)
{
    FChannelNames = names;
    FCanvas->SetChannelNames(names);
}

TChartWindow::~TChartWindow()
{
    // The reading opens no further file and reads no further chunk; its result is dropped.
    if (FCancel)
        FCancel->store(true);
    // Every reading still running ends before the window it reports to is gone: within the
    // chunk each of its workers is parsing, not after the period's files.
    for (auto* load : findChildren<QFutureWatcher<TLogData>*>())
        load->waitForFinished();
}

void TChartWindow::CreateControls()
{
    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("PeriodKind"));
    FKind->addItems({QStringLiteral("日"), QStringLiteral("週"), QStringLiteral("月"), QStringLiteral("年"),
                     QStringLiteral("全期間")});
    FPrevious = new QPushButton(QStringLiteral("◀ 前へ"), this);
    FPrevious->setObjectName(QStringLiteral("BPrevious"));
    FNext = new QPushButton(QStringLiteral("次へ ▶"), this);
    FNext->setObjectName(QStringLiteral("BNext"));
    FToday = new QPushButton(QStringLiteral("今日"), this);
    FToday->setObjectName(QStringLiteral("BToday"));
    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("PeriodTitle"));
    FWhole = new QPushButton(QStringLiteral("全体表示"), this);
    FWhole->setObjectName(QStringLiteral("BWhole"));
    FSave = new QPushButton(QStringLiteral("保存..."), this);
    FSave->setObjectName(QStringLiteral("BSave"));
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("LoadProgress"));
    FProgress->setMaximumWidth(160);
    FProgress->setVisible(false);
    // Names for a screen reader where no text of the control says what it is.
    FKind->setAccessibleName(QStringLiteral("期間"));
    FTitle->setAccessibleName(QStringLiteral("表示中の期間"));
    FProgress->setAccessibleName(QStringLiteral("読み込みの進み具合"));

    FPlot = new QCustomPlot(this);
    FPlot->setObjectName(QStringLiteral("Plot"));
    FPlot->setAccessibleName(QStringLiteral("グラフ"));
    FPlot->setMinimumSize(480, 260);
    FPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
    FPlot->axisRect()->setRangeDrag(Qt::Horizontal);
    FPlot->axisRect()->setRangeZoom(Qt::Horizontal);
    FPlot->setSelectionRectMode(QCP::srmNone);
    FPlot->selectionRect()->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    FPlot->installEventFilter(this);
    FCanvas = new TChartCanvas(FPlot);

    // The cross-hair lives on a layer of its own, so moving it redraws only that layer.
    FPlot->addLayer(QStringLiteral("cursor"), nullptr, QCustomPlot::limAbove);
    FPlot->layer(QStringLiteral("cursor"))->setMode(QCPLayer::lmBuffered);
    FCursorLine = new QCPItemStraightLine(FPlot);
    FCursorLine->setLayer(QStringLiteral("cursor"));
    FCursorLine->setPen(QPen(QColor(0, 0, 0, 110)));
    FCursorLine->setVisible(false);
    FCursorText = new QCPItemText(FPlot);
    FCursorText->setLayer(QStringLiteral("cursor"));
    FCursorText->setObjectName(QStringLiteral("CursorText"));
    FCursorText->position->setType(QCPItemPosition::ptAxisRectRatio);
    FCursorText->position->setCoords(0.01, 0.01);
    FCursorText->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    FCursorText->setBrush(QColor(255, 255, 255, 220));
    FCursorText->setPadding(QMargins(4, 2, 4, 2));
    FCursorText->setVisible(false);

    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("ChartStatus"));
    FStatus->setAccessibleName(QStringLiteral("状態"));
    FStatus->setText(
        QStringLiteral("ホイール: 拡大・縮小　ドラッグ: 移動　Shift+ドラッグ: 範囲を拡大　ダブルクリック: 全体"));

    auto* bar = new QHBoxLayout;
    bar->addWidget(FKind);
    bar->addWidget(FPrevious);
    bar->addWidget(FToday);
    bar->addWidget(FNext);
    bar->addSpacing(8);
    bar->addWidget(FTitle, 1);
    bar->addWidget(FProgress);
    bar->addWidget(FWhole);
    bar->addWidget(FSave);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->addLayout(bar);
    layout->addWidget(FPlot, 1);
    layout->addWidget(FStatus);
    resize(900, 520);

    connect(FKind, qOverload<int>(&QComboBox::activated), this, Guarded([this] {
                const QCPRange shown = FPlot->xAxis->range();
                const QDate anchor = PeriodAnchor(FPeriod, shown.lower, shown.upper, QDate::currentDate());
                ShowPeriod(PeriodHolding(Kinds[FKind->currentIndex()], anchor));
            }));
    connect(FPrevious, &QPushButton::clicked, this, Guarded([this] { StepPeriod(-1); }));
    connect(FNext, &QPushButton::clicked, this, Guarded([this] { StepPeriod(1); }));
    connect(FToday, &QPushButton::clicked, this,
            Guarded([this] { ShowPeriod(PeriodHolding(FPeriod.Kind, QDate::currentDate())); }));
    connect(FWhole, &QPushButton::clicked, this, Guarded([this] { FCanvas->ResetZoom(); }));
    connect(FSave, &QPushButton::clicked, this, Guarded([this] { SaveClick(); }));
    // The heading names the range shown once zoomed or panned, the period when it is whole.
    connect(FPlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, Guarded([this] { UpdateTitle(); }));
    // A drag with Shift: both axes zoom to the rectangle, the values to a readable span at least.
    connect(FPlot->selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect& rect, QMouseEvent*) {
        RunGuarded([&] {
            const QRect r = rect.normalized();
            if (r.width() < 3)
                return; // a click, not a drag
            QCPAxis* x = FPlot->xAxis;
            QCPAxis* y = FPlot->yAxis;
            FCanvas->ZoomTo(x->pixelToCoord(r.left()), x->pixelToCoord(r.right()), y->pixelToCoord(r.bottom()),
                            y->pixelToCoord(r.top()));
        });
    });
    connect(FPlot, &QCustomPlot::mouseDoubleClick, this, Guarded([this] { FCanvas->ResetZoom(); }));
    connect(FPlot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
        const QPointF position = event->position();
        RunGuarded([&] { ShowCursor(position); });
    });
    connect(FPlot, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
        RunGuarded([&] {
            if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item))
                for (int channel = 0; channel < LogChannels; ++channel)
                    if (entry->plottable() == FPlot->graph(channel))
                        FCanvas->ToggleChannel(channel);
            FPlot->deselectAll();
            FPlot->replot(QCustomPlot::rpQueuedReplot);
        });
    });

    FThresholdTimer = new QTimer(this);
    FThresholdTimer->setInterval(1000);
    connect(FThresholdTimer, &QTimer::timeout, this, Guarded([this] { UpdateThresholds(); }));
    FThresholdTimer->start();
}

bool TChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A drag with Shift held zooms into the dragged range; without, it pans.
    if (watched == FPlot && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        FPlot->setSelectionRectMode(press->modifiers() & Qt::ShiftModifier ? QCP::srmCustom : QCP::srmNone);
    }
    if (watched == FPlot && event->type() == QEvent::Leave && FCursorLine->visible()) {
        FCursorLine->setVisible(false);
        FCursorText->setVisible(false);
        FPlot->layer(QStringLiteral("cursor"))->replot();
    }
    return QWidget::eventFilter(watched, event);
}

void TChartWindow::ShowPeriod(const TChartPeriod& period)
{
    FPeriod = period;
    for (int i = 0; i < int(std::size(Kinds)); ++i)
        if (Kinds[i] == period.Kind)
            FKind->setCurrentIndex(i);
    const bool steps = period.Kind != TPeriodKind::Everything;
    FPrevious->setEnabled(steps);
    FNext->setEnabled(steps);
    FTitle->setText(PeriodTitle(period));
    StartLoad();
}

void TChartWindow::UpdateTitle()
{
    if (Loading())
        return; // the heading names the period being read
    const QCPRange shown = FPlot->xAxis->range();
    FTitle->setText(FCanvas->ShowsWholePeriod() ? PeriodTitle(FPeriod) : RangeTitle(shown.lower, shown.upper));
}

void TChartWindow::StepPeriod(int steps)
{
    ShowPeriod(::StepPeriod(FPeriod, steps));
}

void TChartWindow::StartLoad()
{
    if (FCancel)
        FCancel->store(true); // the reading under way is no longer wanted
    FCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++FLoadGeneration;
    FProgress->setRange(0, 0);
    FProgress->setVisible(true);
    FCanvas->SetNote(QStringLiteral("読み込み中..."));

    TReadControl control;
    control.Cancel = FCancel.get();
    // The live log is read up to its present end; the lines written from there on are followed
    // once this reading is shown, by a parser that goes on where the reading stopped.
    RestartLiveParser();
    control.GrowingFile = FLiveLog;
    control.GrowingFileBytes = FLiveOffset;
    // Progress comes from the reading thread: handed to the window thread, and dropped if the
    // window is gone by then.
    control.Progress = [this, generation](int done, int total) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, done, total] {
                if (generation != FLoadGeneration)
                    return;
                FProgress->setRange(0, total);
                FProgress->setValue(done);
            },
            Qt::QueuedConnection);
    };
    auto* watcher = new QFutureWatcher<TLogData>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, Guarded([this, generation] { LoadFinished(generation); }));
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // The cancel flag is kept alive by the reading itself.
    watcher->setFuture(QtConcurrent::run([folder = FLogFolder, period = FPeriod, cancel = FCancel, control] {
        return ReadLogFolder(folder, period.From, period.To, control);
    }));
    if (FLoad)
        disconnect(FLoad, nullptr, this, nullptr); // its result is no longer wanted
    FLoad = watcher;
}

void TChartWindow::LoadFinished(quint64 generation)
{
    if (generation != FLoadGeneration || !FLoad)
        return;
    TLogData read = FLoad->result();
    FLoad = nullptr;
    FShownGeneration = generation;
    FProgress->setVisible(false);
    const qint64 from = FPeriod.From.isValid() ? DayStartMSecs(FPeriod.From) : 0;
    const qint64 to = FPeriod.To.isValid() ? DayStartMSecs(FPeriod.To.addDays(1)) : 0;
    FCanvas->SetNote({});
    FCanvas->SetData(std::move(read.Points), from, to);
    if (!read.Notes.isEmpty())
        FStatus->setText(read.Notes.join(QStringLiteral("　")));
    // The lines written while reading, and from now on, placed in time after the reading's last.
    if (read.GrowingFileLastTime)
        FLiveTimes.ContinueAfter(*read.GrowingFileLastTime);
    ReadLiveLog();
}

void TChartWindow::ShowCursor(const QPointF& position)
{
    const double key = FPlot->xAxis->pixelToCoord(position.x());
    const TLogPoint* point = FCanvas->PointNear(key);
    const bool inside = FPlot->axisRect()->rect().contains(position.toPoint());
    FCursorLine->setVisible(point && inside);
    FCursorText->setVisible(point && inside);
    if (point && inside) {
        const double x = double(point->Time) / 1000.0;
        FCursorLine->point1->setCoords(x, 0);
        FCursorLine->point2->setCoords(x, 1);
        FCursorText->setText(ValuesText(*point, FChannelNames));
    }
    FPlot->layer(QStringLiteral("cursor"))->replot();
}

void TChartWindow::UpdateThresholds()
{
    const std::optional<TChartThresholds> now = FThresholds ? FThresholds() : std::nullopt;
    const bool same = now.has_value() == FShownThresholds.has_value()
                      && (!now || (now->Upper == FShownThresholds->Upper && now->Lower == FShownThresholds->Lower));
    if (same)
        return;
    FShownThresholds = now;
    FCanvas->SetThresholds(now);
}

QString TChartWindow::SaveTo(const QString& file)
{
    FCursorLine->setVisible(false);
    FCursorText->setVisible(false);
    return PictureFailureTextJapanese(SaveChartPicture(*FPlot, file, FPlot->width(), FPlot->height()));
}

void TChartWindow::SaveClick()
{
    const QString suggested = QDir(FLogFolder).filePath(QStringLiteral("vorn-graph.png"));
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("グラフを保存"), suggested,
                                                      QStringLiteral("PNG (*.png);;PDF (*.pdf)"));
    if (file.isEmpty())
        return;
    const QString failure = SaveTo(file);
    FStatus->setText(failure.isEmpty() ? QStringLiteral("%1 に保存しました").arg(file)
                                       : QStringLiteral("%1 に保存できませんでした (%2)").arg(file, failure));
}

void TChartWindow::WatchLiveLog()
{
    if (FLiveLog.isEmpty())
        return;
    FWatcher = new QFileSystemWatcher(this);
    // The folder too: the log appears with its first line, and a watch on a file that does not
    // exist yet is refused.
    FWatcher->addPath(QFileInfo(FLiveLog).absolutePath());
    if (QFileInfo::exists(FLiveLog))
        FWatcher->addPath(FLiveLog);
    auto changed = Guarded([this] {
        if (!FWatcher->files().contains(FLiveLog) && QFileInfo::exists(FLiveLog))
            FWatcher->addPath(FLiveLog);
        ReadLiveLog();
    });
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

void TChartWindow::RestartLiveParser()
{
    if (FLiveLog.isEmpty())
        return;
    FLivePoints.clear();
    FLiveTimes = TLocalTimes();
    FLiveParser = std::make_unique<TLogParser>(FLivePoints, FLiveTimes);
    FLiveParser->ContinueSegment(); // the lines go on from the reading's
    FLiveOffset = EndOfLastLine(FLiveLog);
}

void TChartWindow::ReadLiveLog()
{
    if (!FLiveParser || Loading())
        return; // a reading under way reads the log up to FLiveOffset; the rest comes after it
    QFile file(FLiveLog);
    if (file.open(QIODevice::ReadOnly)) {
        if (file.size() < FLiveOffset) {
            // Emptied or replaced: go on from its last whole line.
            FLiveOffset = EndOfLastLine(FLiveLog);
            FLiveParser->DropPartialLine();
        }
        // Whole lines only: a half line may yet be taken back (a short write cut back), so it
        // is read again with its end.
        file.seek(FLiveOffset);
        for (;;) {
            const QByteArray chunk = file.read(LiveChunkBytes);
            const qsizetype lineEnd = chunk.lastIndexOf('\n') + 1;
            // With no line end in reach the line is too long anyway: the parser skips it.
            const qsizetype taken = lineEnd > 0 || chunk.size() <= TLogParser::MaxLineBytes ? lineEnd : chunk.size();
            if (taken == 0)
                break;
            FLiveParser->Feed(QByteArrayView(chunk).first(taken));
            FLiveOffset += taken;
            file.seek(FLiveOffset);
        }
    }
    bool added = false;
    for (const TLogPoint& point : FLivePoints)
        added = FCanvas->AppendPoint(point) || added;
    FLivePoints.clear();
    if (added)
        FPlot->replot(QCustomPlot::rpQueuedReplot);
}

TChartWindow* OpenChartWindow(const QString& logFolder, const QString& liveLog,
                              std::function<std::optional<TChartThresholds>()> thresholds, const TChannelNames& names)
{
    auto* window = new TChartWindow(logFolder, liveLog, std::move(thresholds));
    window->SetChannelNames(names);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}
