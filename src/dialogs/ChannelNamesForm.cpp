// The channel names dialog: four fields, their check on OK.
#include "dialogs/ChannelNamesForm.h"

#include "logger/ErrorChannel.h"
#include "widgets/Fonts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template <class Widget>
Widget* Named(Widget* widget, const QString& name, const QString& accessibleName)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessibleName);
    return widget;
}

} // namespace

TChannelNamesForm::TChannelNamesForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("チャンネル名"));
    setFont(DesignFont());

    auto* form = new QFormLayout;
    for (int i = 0; i < NamedChannels; ++i) {
        const QString channel = QStringLiteral("CH%1").arg(i + 1);
        LChannel[std::size_t(i)] = Named(new QLabel(channel), QStringLiteral("LChannel%1").arg(i + 1), channel);
        EName[std::size_t(i)] =
            Named(new QLineEdit, QStringLiteral("EName%1").arg(i + 1), QStringLiteral("%1 の名前").arg(channel));
        EName[std::size_t(i)]->setPlaceholderText(channel);
        LChannel[std::size_t(i)]->setBuddy(EName[std::size_t(i)]);
        form->addRow(LChannel[std::size_t(i)], EName[std::size_t(i)]);
    }
    NamesNote = Named(new QLabel(QStringLiteral("グラフ、Home Assistant、Prometheus でこの名前を使います。"
                                                "空欄のチャンネルは CH1 から CH4 のままです (%1 文字まで)。")
                                     .arg(MaxChannelNameLength)),
                      QStringLiteral("NamesNote"), QStringLiteral("チャンネル名についての説明"));
    NamesNote->setWordWrap(true);
    BOK = Named(new QPushButton(QStringLiteral("OK")), QStringLiteral("BOK"), QStringLiteral("OK"));
    BCancel =
        Named(new QPushButton(QStringLiteral("キャンセル")), QStringLiteral("BCancel"), QStringLiteral("キャンセル"));
    BOK->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BOK);
    buttons->addWidget(BCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(NamesNote);
    layout->addLayout(buttons);

    connect(BOK, &QPushButton::clicked, this, [this] {
        // A name that cannot be used is not stored: the error box says why, the dialog stays.
        if (const QString problem = NamesProblem(); !problem.isEmpty())
            return ShowError(problem);
        accept();
    });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChannelNamesForm::Fill(const TChannelNames& names)
{
    for (int i = 0; i < NamedChannels; ++i)
        EName[std::size_t(i)]->setText(names.Names[std::size_t(i)]);
    EName[0]->setFocus();
}

TChannelNames TChannelNamesForm::Names() const
{
    TChannelNames names;
    for (int i = 0; i < NamedChannels; ++i)
        names.Names[std::size_t(i)] = EName[std::size_t(i)]->text().trimmed();
    return names;
}

QString TChannelNamesForm::NamesProblem() const
{
    for (int i = 0; i < NamedChannels; ++i)
        if (const QString problem = ChannelNameProblem(EName[std::size_t(i)]->text()); !problem.isEmpty())
            return QStringLiteral("CH%1 の名前を使えません。\n%2").arg(i + 1).arg(problem);
    return {};
}
