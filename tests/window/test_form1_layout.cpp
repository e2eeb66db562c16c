// The main window's controls as designed: every control found by its name, with its kind, place
// (at 96 dpi), text and range; the window itself; the context menu; the keyboard order.
#include "logger/LongTimer.h"
#include "support/Printers.h"
#include "widgets/Controls.h"
#include "window/Form1.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class Form1LayoutTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TForm1 Form{TProgramPaths{Dir.filePath("vornmeter.ini"), Dir.path()}};

    QWidget* Control(const char* name)
    {
        auto* found = Form.findChild<QWidget*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

// Where a control should be: its parent by name ("" for the window) and its place.
struct TPlace {
    const char* Name;
    const char* Parent;
    QRect Place;
};

} // namespace

TEST_F(Form1LayoutTest, ControlsStandWhereDesignedWithinTheirParents)
{
    const TPlace places[] = {
        {"Bevel1", "", {0, 0, 165, 146}},
        {"TimeSP", "", {6, 8, 49, 21}},
        {"COM_NO", "", {98, 32, 57, 20}},
        {"CBRun", "", {4, 59, 153, 17}},
        {"BOnline", "", {11, 87, 60, 25}},
        {"BGetTemp", "", {91, 87, 60, 25}},
        {"VornVer", "", {4, 123, 151, 20}},
        {"BOpView", "", {136, 0, 23, 17}},
        {"CBAorD", "", {171, 5, 145, 17}},
        {"PDigital", "", {168, 24, 153, 122}},
        {"CBONOFF", "PDigital", {8, 7, 89, 17}},
        {"CBAutoONOFF", "PDigital", {8, 27, 137, 17}},
        {"SETemp1", "PDigital", {6, 48, 43, 21}},
        {"CBTemp1", "PDigital", {102, 48, 48, 20}},
        {"SETemp2", "PDigital", {6, 72, 43, 21}},
        {"CBTemp2", "PDigital", {102, 72, 48, 20}},
        {"VornSTATUS", "PDigital", {8, 97, 137, 20}},
    };
    for (const TPlace& p : places) {
        QWidget* control = Control(p.Name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), p.Place) << p.Name;
        const QString parentName = control->parentWidget() == &Form ? QString() : control->parentWidget()->objectName();
        EXPECT_EQ(parentName, QString(p.Parent)) << p.Name;
    }
    // Labels size to their text; their top left corners are designed.
    const TPlace labels[] = {
        {"Label3", "", {59, 12, 0, 0}},
        {"Label4", "", {5, 36, 0, 0}},
        {"Label1", "PDigital", {53, 52, 0, 0}},
        {"Label2", "PDigital", {53, 76, 0, 0}},
    };
    for (const TPlace& p : labels) {
        QWidget* label = Control(p.Name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->pos(), p.Place.topLeft()) << p.Name;
        EXPECT_GT(label->width(), 0) << p.Name;
    }
}

TEST_F(Form1LayoutTest, ControlsAreOfTheirKindWithTheirDesignedTexts)
{
    struct TText {
        const char* Name;
        QString Text;
    };
    const TText checkBoxes[] = {
        {"CBRun", "起動時にオンラインにする"},
        {"CBAorD", "CH4を出力端子にする"},
        {"CBONOFF", "ON/OFF"},
        {"CBAutoONOFF", "自動でON/OFFする"},
    };
    for (const TText& t : checkBoxes) {
        auto* box = dynamic_cast<TCheckBox*>(Control(t.Name));
        ASSERT_NE(box, nullptr) << t.Name;
        EXPECT_EQ(box->text(), t.Text) << t.Name;
        EXPECT_FALSE(box->Checked()) << t.Name;
    }
    const TText labels[] = {
        {"Label1", "度以上で"}, {"Label2", "度以下で"}, {"Label3", "分毎に測定"}, {"Label4", "Vornの接続ポート"}};
    for (const TText& t : labels) {
        auto* label = qobject_cast<QLabel*>(Control(t.Name));
        ASSERT_NE(label, nullptr) << t.Name;
        EXPECT_EQ(label->text(), t.Text) << t.Name;
    }
    const TText buttons[] = {{"BOnline", "オンライン"}, {"BGetTemp", "温度測定"}};
    for (const TText& t : buttons) {
        auto* button = qobject_cast<QPushButton*>(Control(t.Name));
        ASSERT_NE(button, nullptr) << t.Name;
        EXPECT_EQ(button->text(), t.Text) << t.Name;
    }
    const TText displays[] = {{"VornVer", "Vorn version"}, {"VornSTATUS", "Vorn status"}};
    for (const TText& t : displays) {
        auto* edit = qobject_cast<QLineEdit*>(Control(t.Name));
        ASSERT_NE(edit, nullptr) << t.Name;
        EXPECT_EQ(edit->text(), t.Text) << t.Name;
        EXPECT_TRUE(edit->isReadOnly()) << t.Name;
        EXPECT_EQ(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Button)) << t.Name;
    }

    auto* view = dynamic_cast<TSpeedButton*>(Control("BOpView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text(), QString(">>"));
    EXPECT_FALSE(view->Down());
    EXPECT_TRUE(view->autoRaise());

    EXPECT_NE(qobject_cast<QFrame*>(Control("Bevel1")), nullptr);
    EXPECT_NE(qobject_cast<QFrame*>(Control("PDigital")), nullptr);

    // The measuring timer is the logger's; the window names it as the design does.
    TLongTimer* timer = Form.Timer1;
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->objectName(), QString("Timer1"));
    EXPECT_FALSE(timer->Enabled());
}

TEST_F(Form1LayoutTest, FieldsHoldTheirDesignedRangesValuesAndLists)
{
    struct TSpin {
        const char* Name;
        int Min, Max;
        QString Text;
    };
    const TSpin spins[] = {{"TimeSP", 1, 999999999, "1"}, {"SETemp1", 0, 100, "20"}, {"SETemp2", 0, 100, "10"}};
    for (const TSpin& s : spins) {
        auto* spin = dynamic_cast<TSpinEdit*>(Control(s.Name));
        ASSERT_NE(spin, nullptr) << s.Name;
        EXPECT_EQ(spin->MinValue(), s.Min) << s.Name;
        EXPECT_EQ(spin->MaxValue(), s.Max) << s.Name;
        EXPECT_EQ(spin->Text(), s.Text) << s.Name;
    }
    struct TCombo {
        const char* Name;
        QStringList Items;
        int Index;
        QString Text;
    };
    const TCombo combos[] = {
        {"COM_NO", {"COM1", "COM2", "COM3", "COM4"}, 0, "COM1"},
        {"CBTemp1", {"ON", "OFF"}, -1, "ON/OFF"},
        {"CBTemp2", {"ON", "OFF"}, -1, "ON/OFF"},
    };
    for (const TCombo& c : combos) {
        auto* combo = dynamic_cast<TComboBox*>(Control(c.Name));
        ASSERT_NE(combo, nullptr) << c.Name;
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, c.Items) << c.Name;
        EXPECT_EQ(combo->ItemIndex(), c.Index) << c.Name;
        EXPECT_EQ(combo->Text(), c.Text) << c.Name;
        EXPECT_TRUE(combo->isEditable()) << c.Name;
    }
}

TEST_F(Form1LayoutTest, WindowIsFixedWithoutMaximiseInTheDesignedFont)
{
    EXPECT_EQ(Form.windowTitle(), QString("Vornmeter"));
    EXPECT_EQ(Form.size(), QSize(322, 165));
    EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    const Qt::WindowFlags flags = Form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    for (QWidget* w : {static_cast<QWidget*>(&Form), Control("CBTemp1"), Control("Label4")}) {
        EXPECT_EQ(w->font().family(), QString("ＭＳ Ｐゴシック")) << w->objectName().toStdString();
        EXPECT_EQ(w->font().pixelSize(), 12) << w->objectName().toStdString();
    }
}

TEST_F(Form1LayoutTest, StatusLineRunsAlongTheWholeBottomAndFollowsTheWidth)
{
    auto* status = qobject_cast<QStatusBar*>(Control("StatusBar1"));
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(status->isSizeGripEnabled());
    Form.show();
    QApplication::processEvents();
    EXPECT_EQ(status->geometry(), QRect(0, 146, 322, 19));
    Form.setFixedWidth(165); // the narrow view
    QApplication::processEvents();
    EXPECT_EQ(status->geometry(), QRect(0, 146, 165, 19));
    EXPECT_EQ(Control("Bevel1")->width(), 165);
}

TEST_F(Form1LayoutTest, ContextMenuHoldsItsCommandsInOrder)
{
    auto* menu = Form.findChild<QMenu*>("PopupMenu1");
    ASSERT_NE(menu, nullptr);
    QStringList names, texts;
    for (QAction* action : menu->actions()) {
        names << action->objectName();
        texts << action->text();
        EXPECT_FALSE(action->isSeparator());
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    EXPECT_EQ(names, QStringList({"About1", "ViewLOGFILE1", "ViewGraph1", "ExportTextData1", "Publishing1",
                                  "ChannelNames1", "Exit1"}));
    EXPECT_EQ(texts, QStringList({"About", "View LOG", "View Graph", "Export Text Data", "Publishing",
                                  "Channel names...", "Exit"}));
}

TEST_F(Form1LayoutTest, TabKeyVisitsTheControlsInTheDesignedOrder)
{
    Form.BOpView->SetDown(true); // the wide view, as when the option side is in use
    Form.show();
    QApplication::setActiveWindow(&Form);
    Form.TimeSP->setFocus(Qt::TabFocusReason);
    // The control that holds the focus: the focused widget or the named control it belongs to.
    const auto focusedControl = [&]() -> QString {
        for (QWidget* w = QApplication::focusWidget(); w != nullptr && w != &Form; w = w->parentWidget())
            if (!w->objectName().isEmpty())
                return w->objectName();
        return {};
    };
    QStringList visited{focusedControl()};
    for (int i = 0; i < 14; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        visited << focusedControl();
    }
    EXPECT_EQ(visited,
              QStringList({"TimeSP", "COM_NO", "CBRun", "BOnline", "BGetTemp", "VornVer", "CBAorD", "CBAutoONOFF",
                           "SETemp1", "SETemp2", "VornSTATUS", "CBONOFF", "CBTemp1", "CBTemp2", "TimeSP"}));
}
