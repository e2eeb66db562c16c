// A screen reader can tell every control of the windows apart: each one that takes input or shows
// a value has an accessible name (its label's text, its caption or its role).
#include "dialogs/AboutBox.h"
#include "dialogs/ExportFileDataForm.h"
#include "support/AccessibleTree.h"
#include "support/MainWindowFixture.h"
#include "widgets/Controls.h"

#include <QAccessible>
#include <QLineEdit>
#include <QToolButton>

TEST_F(MainWindowTest, EveryControlOfTheWindowsHasAnAccessibleName)
{
    Start();
    Form->BOpView->SetDown(true); // the option side shown, as a user would open it
    Form->UpdateOptionView();
    Form->show();
    TAboutBox about(Form.get());
    TExportFileDataForm exportDialog(Form.get());
    about.show();
    exportDialog.show();
    for (QWidget* window : std::initializer_list<QWidget*>{Form.get(), &about, &exportDialog}) {
        SCOPED_TRACE(window->metaObject()->className());
        EXPECT_EQ(UnnamedControls(window), QStringList{});
    }

    // The names a screen reader reads for the fields that had none, as their labels say.
    const struct {
        QObject* Element;
        QString Name;
    } named[] = {
        {Form->TimeSP->Editor(), QStringLiteral("分毎に測定")},
        {Form->SETemp1->Editor(), QStringLiteral("度以上で")},
        {Form->SETemp2->Editor(), QStringLiteral("度以下で")},
        {Form->VornVer, QStringLiteral("Vornのバージョン")},
        {Form->VornSTATUS, QStringLiteral("Vornの状態")},
        {Form->TimeSP->findChildren<QToolButton*>().value(0), QStringLiteral("分毎に測定 を増やす")},
        {Form->TimeSP->findChildren<QToolButton*>().value(1), QStringLiteral("分毎に測定 を減らす")},
        {Form->COM_NO->lineEdit(), QStringLiteral("Vornの接続ポート")},
        {exportDialog.FileName_CH[1], QStringLiteral("CH2 のファイル名")},
    };
    for (const auto& n : named) {
        ASSERT_NE(n.Element, nullptr);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(n.Element);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), n.Name);
    }
}
