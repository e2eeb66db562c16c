// The main window's controls: names, kinds, places and sizes at 96 dpi, texts, ranges, the font,
// the context menu and the keyboard order. Handlers are wired elsewhere (ConnectHandlers).
#include "widgets/Controls.h"
#include "widgets/Fonts.h"
#include "window/Form1.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The design's client area, and the status line along its bottom.
constexpr int DesignWidth = 322;
constexpr int DesignHeight = 165;
constexpr int StatusBarHeight = 19;

// A bevel that draws only its right edge: the lowered line between the window's two columns.
// Its width is the column width, which the option view reads.
class TRightEdgeBevel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int x = width() - 2;
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(x, 0, x, height() - 1);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(x + 1, 0, x + 1, height() - 1);
    }
};

template <class Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = Named(new QLabel(text, parent), name);
    label->adjustSize(); // sized to its text, like a label that sizes itself
    label->move(left, top);
    return label;
}

// A read-only edit on the button-face colour: a display, not an input.
QLineEdit* MakeDisplay(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* edit = Named(new QLineEdit(text, parent), name);
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    edit->setGeometry(place);
    return edit;
}

TCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* box = Named(new TCheckBox(text, parent), name);
    box->setGeometry(place);
    return box;
}

TSpinEdit* MakeSpinEdit(QWidget* parent, const char* name, int minValue, int maxValue, int value, const QRect& place)
{
    auto* spin = Named(new TSpinEdit(minValue, maxValue, parent), name);
    spin->SetValue(value); // no handler is wired yet, so this runs nothing
    spin->setGeometry(place);
    return spin;
}

TComboBox* MakeComboBox(QWidget* parent, const char* name, const QStringList& items, const QRect& place)
{
    auto* combo = Named(new TComboBox(parent), name);
    combo->addItems(items);
    combo->setGeometry(place);
    return combo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* button = Named(new QPushButton(text, parent), name);
    button->setGeometry(place);
    return button;
}

} // namespace

void TForm1::CreateControls()
{
    setWindowTitle(QStringLiteral("Vornmeter"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(DesignWidth, DesignHeight);
    // Set before the controls exist, so that every control inherits it (and labels size to it).
    const QFont font = DesignFont();
    setFont(font);

    // Left column. The bevel comes first so that everything else lies above it.
    Bevel1 = Named(new TRightEdgeBevel(this), "Bevel1");
    Bevel1->setGeometry(0, 0, 165, DesignHeight - StatusBarHeight);
    TimeSP = MakeSpinEdit(this, "TimeSP", IntervalMin, IntervalMax, IntervalMin, {6, 8, 49, 21});
    Label3 = MakeLabel(this, "Label3", QStringLiteral("分毎に測定"), 59, 12);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("Vornの接続ポート"), 5, 36);
    COM_NO = MakeComboBox(this, "COM_NO", {"COM1", "COM2", "COM3", "COM4"}, {98, 32, 57, 20});
    CBRun = MakeCheckBox(this, "CBRun", QStringLiteral("起動時にオンラインにする"), {4, 59, 153, 17});
    BOnline = MakeButton(this, "BOnline", QStringLiteral("オンライン"), {11, 87, 60, 25});
    BGetTemp = MakeButton(this, "BGetTemp", QStringLiteral("温度測定"), {91, 87, 60, 25});
    VornVer = MakeDisplay(this, "VornVer", QStringLiteral("Vorn version"), {4, 123, 151, 20});
    BOpView = Named(new TSpeedButton(this), "BOpView");
    BOpView->setText(QStringLiteral(">>"));
    BOpView->setGeometry(136, 0, 23, 17);

    // Option side.
    CBAorD = MakeCheckBox(this, "CBAorD", QStringLiteral("CH4を出力端子にする"), {171, 5, 145, 17});
    PDigital = Named(new QFrame(this), "PDigital");
    // A lowered outer and a raised inner bevel: an etched edge.
    PDigital->setFrameStyle(QFrame::Box | QFrame::Sunken);
    PDigital->setGeometry(168, 24, 153, 122);
    // Within the panel.
    CBONOFF = MakeCheckBox(PDigital, "CBONOFF", QStringLiteral("ON/OFF"), {8, 7, 89, 17});
    CBAutoONOFF = MakeCheckBox(PDigital, "CBAutoONOFF", QStringLiteral("自動でON/OFFする"), {8, 27, 137, 17});
    SETemp1 = MakeSpinEdit(PDigital, "SETemp1", TemperatureMin, TemperatureMax, 20, {6, 48, 43, 21});
    Label1 = MakeLabel(PDigital, "Label1", QStringLiteral("度以上で"), 53, 52);
    CBTemp1 = MakeComboBox(PDigital, "CBTemp1", {"ON", "OFF"}, {102, 48, 48, 20});
    SETemp2 = MakeSpinEdit(PDigital, "SETemp2", TemperatureMin, TemperatureMax, 10, {6, 72, 43, 21});
    Label2 = MakeLabel(PDigital, "Label2", QStringLiteral("度以下で"), 53, 76);
    CBTemp2 = MakeComboBox(PDigital, "CBTemp2", {"ON", "OFF"}, {102, 72, 48, 20});
    VornSTATUS = MakeDisplay(PDigital, "VornSTATUS", QStringLiteral("Vorn status"), {8, 97, 137, 20});
    // The threshold actions show "ON/OFF" until one is chosen.
    for (TComboBox* action : {CBTemp1, CBTemp2}) {
        action->SetItemIndex(-1);
        action->SetText(QStringLiteral("ON/OFF"));
    }

    // Names for screen readers where a control has no caption of its own: the label beside it,
    // or what it shows.
    TimeSP->SetAccessibleNames(Label3->text());
    COM_NO->SetAccessibleNames(Label4->text());
    SETemp1->SetAccessibleNames(Label1->text());
    SETemp2->SetAccessibleNames(Label2->text());
    CBTemp1->SetAccessibleNames(Label1->text() + QStringLiteral("の動作"));
    CBTemp2->SetAccessibleNames(Label2->text() + QStringLiteral("の動作"));
    VornVer->setAccessibleName(QStringLiteral("Vornのバージョン"));
    VornSTATUS->setAccessibleName(QStringLiteral("Vornの状態"));
    BOpView->setAccessibleName(QStringLiteral("オプション表示"));

    // The status line: one simple text along the whole bottom, which follows the window's width
    // when the option view changes it.
    StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(StatusBarHeight);
    StatusBar1->setAccessibleName(QStringLiteral("ステータス"));
    auto* bottom = new QVBoxLayout(this);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addStretch();
    bottom->addWidget(StatusBar1);
    // The warning sign: shown only while something is lost (UpdateStateMarker).
    StateMarker = Named(new QLabel(StatusBar1), "StateMarker");
    StateMarker->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(14, 14)));
    StateMarker->setAccessibleName(QStringLiteral("警告"));
    StatusBar1->addPermanentWidget(StateMarker);
    StateMarker->hide(); // (adding it showed it)

    // The context menu; contextMenuEvent opens it.
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    About1 = Named(PopupMenu1->addAction(QStringLiteral("About")), "About1");
    ViewLOGFILE1 = Named(PopupMenu1->addAction(QStringLiteral("View LOG")), "ViewLOGFILE1");
    ViewGraph1 = Named(PopupMenu1->addAction(QStringLiteral("View Graph")), "ViewGraph1");
    ExportTextData1 = Named(PopupMenu1->addAction(QStringLiteral("Export Text Data")), "ExportTextData1");
    Publishing1 = Named(PopupMenu1->addAction(QStringLiteral("Publishing")), "Publishing1");
    ChannelNames1 = Named(PopupMenu1->addAction(QStringLiteral("Channel names...")), "ChannelNames1");
    Exit1 = Named(PopupMenu1->addAction(QStringLiteral("Exit")), "Exit1");

    // Keyboard order.
    const QList<QWidget*> tabOrder = {TimeSP,      COM_NO,  CBRun,   BOnline,    BGetTemp, VornVer, CBAorD,
                                      CBAutoONOFF, SETemp1, SETemp2, VornSTATUS, CBONOFF,  CBTemp1, CBTemp2};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}
