// The export settings dialog on its own: its controls as designed, the channel boxes enabling
// their fields, and the "..." buttons with the file chooser replaced.
#include "dialogs/ExportFileDataForm.h"
#include "support/Printers.h"
#include "widgets/Controls.h"
#include "widgets/ErrorBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace {

QWidget* Control(QWidget& window, const QString& name)
{
    auto* found = window.findChild<QWidget*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Whether channel n's fields (file name, "...", the two texts) are enabled, as one value.
std::vector<bool> FieldsEnabled(const TExportFileDataForm& dialog)
{
    std::vector<bool> enabled;
    for (size_t i = 0; i < 4; ++i) {
        const bool on = dialog.FileName_CH[i]->isEnabled();
        EXPECT_EQ(dialog.SB_CH[i]->isEnabled(), on) << "channel " << i + 1;
        EXPECT_EQ(dialog.CommentA_CH[i]->isEnabled(), on) << "channel " << i + 1;
        EXPECT_EQ(dialog.CommentB_CH[i]->isEnabled(), on) << "channel " << i + 1;
        enabled.push_back(on);
    }
    return enabled;
}

} // namespace

TEST(ExportDialog, WindowAndControlsStandAsDesigned)
{
    TExportFileDataForm dialog;
    EXPECT_EQ(dialog.windowTitle(), QString("Export Text Data"));
    EXPECT_EQ(dialog.pos(), QPoint(205, 186));
    // Outer 306 x 319 with a 4-pixel sizeable frame and a 19-pixel title bar.
    EXPECT_EQ(dialog.size(), QSize(298, 292));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize()) << "the window can be resized";
    EXPECT_EQ(dialog.font().family(), QString("ＭＳ Ｐゴシック"));
    EXPECT_EQ(dialog.font().pixelSize(), 12);

    struct TPlace {
        QString Name;
        QRect Place;
        QString Text;
    };
    std::vector<TPlace> places;
    const int bandTops[] = {16, 72, 128, 184};
    for (int n = 1; n <= 4; ++n) {
        const int top = bandTops[n - 1];
        const QString ch = QString::number(n);
        places.push_back({"CB_CH" + ch, {8, top, 49, 17}, "CH" + ch});
        places.push_back({"FileName_CH" + ch, {64, top, 190, 20}, ""});
        places.push_back({"SB_CH" + ch, {256, top, 23, 22}, "..."});
        places.push_back({"CommentA_CH" + ch, {24, top + 24, 129, 20}, ""});
        places.push_back({"Label" + ch, {160, top + 24, 24, 13}, "**.*"});
        places.push_back({"CommentB_CH" + ch, {192, top + 24, 81, 20}, ""});
    }
    places.push_back({"BitBtn1", {40, 248, 89, 25}, "OK"});
    places.push_back({"BitBtn2", {168, 248, 89, 25}, "キャンセル"});
    for (const TPlace& p : places) {
        QWidget* control = Control(dialog, p.Name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), &dialog) << p.Name.toStdString();
        EXPECT_EQ(control->geometry(), p.Place) << p.Name.toStdString();
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            text = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            text = edit->text();
        else if (auto* label = qobject_cast<QLabel*>(control))
            text = label->text();
        EXPECT_EQ(text, p.Text) << p.Name.toStdString();
    }
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dialog.Label[i]->font().pixelSize(), 13);
        EXPECT_TRUE(dialog.Label[i]->alignment() & Qt::AlignVCenter);
        EXPECT_FALSE(dialog.SB_CH[i]->focusPolicy() & Qt::TabFocus) << "a speed button is no tab stop";
    }
    EXPECT_TRUE(dialog.BitBtn1->isDefault());
    EXPECT_FALSE(dialog.BitBtn1->icon().isNull());
    EXPECT_FALSE(dialog.BitBtn2->icon().isNull());
}

TEST(ExportDialog, TabOrderRunsBoxesFileNamesTextsThenButtons)
{
    TExportFileDataForm dialog;
    QStringList expected = {"CB_CH1",       "CB_CH2",       "CB_CH3",       "CB_CH4",
                            "FileName_CH1", "FileName_CH2", "FileName_CH3", "FileName_CH4"};
    for (int n = 1; n <= 4; ++n)
        expected << QString("CommentA_CH%1").arg(n) << QString("CommentB_CH%1").arg(n);
    expected << "BitBtn1"
             << "BitBtn2";

    QStringList order;
    QWidget* widget = dialog.CB_CH[0];
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != dialog.CB_CH[0] && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

TEST(ExportDialog, EachBoxEnablesItsChannelsFieldsWhateverTicksIt)
{
    TExportFileDataForm dialog;
    // Created with every box unticked: all fields disabled.
    EXPECT_EQ(FieldsEnabled(dialog), std::vector<bool>({false, false, false, false}));

    dialog.CB_CH[1]->SetChecked(true); // by the program
    EXPECT_EQ(FieldsEnabled(dialog), std::vector<bool>({false, true, false, false}));
    dialog.CB_CH[3]->click(); // by the user
    EXPECT_EQ(FieldsEnabled(dialog), std::vector<bool>({false, true, false, true}));
    dialog.CB_CH[1]->click();
    EXPECT_EQ(FieldsEnabled(dialog), std::vector<bool>({false, false, false, true}));

    // The boxes and the value pictures themselves are never disabled by it.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(dialog.CB_CH[i]->isEnabled());
        EXPECT_TRUE(dialog.Label[i]->isEnabled());
    }
}

TEST(ExportDialog, DotsButtonPutsTheChosenFileIntoTheFieldUnlessCancelled)
{
    SetErrorPresenter([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    TExportFileDataForm dialog;
    QStringList startNames;
    QString answer;
    dialog.ChooseFile = [&](const QString& startName) {
        startNames << startName;
        return answer;
    };
    dialog.FileName_CH[2]->setText("CH3.txt");

    // Disabled while channel 3 is off: a click does nothing.
    dialog.SB_CH[2]->click();
    EXPECT_TRUE(startNames.isEmpty());

    dialog.CB_CH[2]->SetChecked(true);
    answer = "/data/温度/ch3.txt";
    dialog.SB_CH[2]->click();
    EXPECT_EQ(startNames, QStringList({"CH3.txt"})) << "the chooser starts on the field's name";
    EXPECT_EQ(dialog.FileName_CH[2]->text(), answer);

    answer.clear(); // cancelled
    dialog.SB_CH[2]->click();
    EXPECT_EQ(startNames, QStringList({"CH3.txt", "/data/温度/ch3.txt"}));
    EXPECT_EQ(dialog.FileName_CH[2]->text(), QString("/data/温度/ch3.txt"));

    // Only its own channel's field changes.
    for (size_t i : {0u, 1u, 3u})
        EXPECT_TRUE(dialog.FileName_CH[i]->text().isEmpty());
    SetErrorPresenter({});
}
