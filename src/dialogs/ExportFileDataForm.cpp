// The export settings dialog: four bands of fields, one per channel, each reading like the line
// its export file receives (text before, the value pictured by "**.*", text after).
#include "dialogs/ExportFileDataForm.h"

#include "logger/EventGuard.h"
#include "widgets/Controls.h"
#include "widgets/Fonts.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <stdexcept>

namespace {

// The window is designed with an outer size of 306 x 319 pixels: a sizeable frame of 4 pixels on
// each side and a title bar of 19 pixels, which leaves this client area.
constexpr int FrameWidth = 4;
constexpr int CaptionHeight = 19;
constexpr int ClientWidth = 306 - 2 * FrameWidth;                  // 298
constexpr int ClientHeight = 319 - CaptionHeight - 2 * FrameWidth; // 292

// The place the window was designed at, on the screen.
constexpr int DesignLeft = 205;
constexpr int DesignTop = 186;

// Each channel's band: its first row's top; the second row is 24 pixels lower.
constexpr std::array<int, 4> BandTops = {16, 72, 128, 184};
constexpr int SecondRow = 24;
constexpr int ButtonsTop = 248;

template <class Widget>
Widget* Named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

QString ChannelName(const char* prefix, int channel)
{
    return QLatin1String(prefix) + QString::number(channel);
}

// The open-file dialog, starting on startName (a relative name is taken against the current
// folder). The chosen file need not exist: the export creates it.
QString ChooseFileToOpen(QWidget* parent, const QString& startName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(startName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace

TExportFileDataForm::TExportFileDataForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Export Text Data"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // Sizeable, but without a layout: the controls keep their places when the window is resized.
    resize(ClientWidth, ClientHeight);
    move(DesignLeft, DesignTop);
    // Before the controls exist, so that they all inherit it.
    const QFont font = DesignFont();
    setFont(font);
    QFont labelFont = font;
    labelFont.setPixelSize(13);

    for (size_t i = 0; i < 4; ++i) {
        const int channel = static_cast<int>(i) + 1;
        const int top = BandTops[i];
        const int bottom = top + SecondRow;

        auto* box = Named(new TCheckBox(ChannelName("CH", channel), this), ChannelName("CB_CH", channel));
        box->setGeometry(8, top, 49, 17);
        CB_CH[i] = box;

        auto* fileName = Named(new QLineEdit(this), ChannelName("FileName_CH", channel));
        fileName->setGeometry(64, top, 190, 20);
        fileName->setAccessibleName(ChannelName("CH", channel) + QStringLiteral(" のファイル名"));
        FileName_CH[i] = fileName;

        auto* choose = Named(new QToolButton(this), ChannelName("SB_CH", channel));
        choose->setText(QStringLiteral("..."));
        choose->setFocusPolicy(Qt::NoFocus); // a speed button is no tab stop
        choose->setGeometry(256, top, 23, 22);
        choose->setAccessibleName(ChannelName("CH", channel) + QStringLiteral(" のファイルを選ぶ"));
        SB_CH[i] = choose;

        auto* before = Named(new QLineEdit(this), ChannelName("CommentA_CH", channel));
        before->setGeometry(24, bottom, 129, 20); // indented under the check box
        before->setAccessibleName(ChannelName("CH", channel) + QStringLiteral(" の値の前の文字"));
        CommentA_CH[i] = before;

        auto* value = Named(new QLabel(QStringLiteral("**.*"), this), ChannelName("Label", channel));
        value->setFont(labelFont);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        value->setGeometry(160, bottom, 24, 13);
        Label[i] = value;

        auto* after = Named(new QLineEdit(this), ChannelName("CommentB_CH", channel));
        after->setGeometry(192, bottom, 81, 20);
        after->setAccessibleName(ChannelName("CH", channel) + QStringLiteral(" の値の後の文字"));
        CommentB_CH[i] = after;
    }

    BitBtn1 = Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this),
                    QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(40, ButtonsTop, 89, 25);
    BitBtn1->setDefault(true); // Enter
    BitBtn2 =
        Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("キャンセル"), this),
              QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(168, ButtonsTop, 89, 25);
    // Esc and the title bar's close button reject the dialog (QDialog), as BitBtn2 does.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Keyboard order: the boxes, the file names, then each channel's two texts, then the buttons.
    QList<QWidget*> tabOrder;
    for (TCheckBox* box : CB_CH)
        tabOrder << box;
    for (QLineEdit* edit : FileName_CH)
        tabOrder << edit;
    for (size_t i = 0; i < 4; ++i)
        tabOrder << CommentA_CH[i] << CommentB_CH[i];
    tabOrder << BitBtn1 << BitBtn2;
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    for (size_t i = 0; i < 4; ++i) {
        const int channel = static_cast<int>(i) + 1;
        CB_CH[i]->OnClick = [this] { CB_Click(); };
        connect(SB_CH[i], &QToolButton::clicked, this, Guarded([this, channel] { SB_CHClick(channel); }));
    }
    ChooseFile = [this](const QString& startName) { return ChooseFileToOpen(this, startName); };

    FormCreate();
}

void TExportFileDataForm::CB_Click()
{
    for (size_t i = 0; i < 4; ++i) {
        const bool on = CB_CH[i]->Checked();
        SB_CH[i]->setEnabled(on);
        FileName_CH[i]->setEnabled(on);
        CommentA_CH[i]->setEnabled(on);
        CommentB_CH[i]->setEnabled(on);
    }
}

void TExportFileDataForm::FormCreate()
{
    CB_Click();
}

void TExportFileDataForm::SB_CHClick(int channel)
{
    if (channel < 1 || channel > 4)
        throw std::out_of_range("SB_CHClick: channel out of range");
    QLineEdit* field = FileName_CH[static_cast<size_t>(channel - 1)];
    const QString chosen = ChooseFile ? ChooseFile(field->text()) : QString();
    if (!chosen.isEmpty())
        field->setText(chosen);
}
