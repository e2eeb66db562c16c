// Our controls: which changes run handlers (the user's or the program's), the spin edit's value,
// clamping and exit order, the keys it takes, and that no handler's error ever reaches Qt.
#include "data/Errors.h"
#include "support/LocaleScope.h"
#include "support/WidgetTestSupport.h"
#include "widgets/Controls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <gtest/gtest.h>

// ---- Check box

TEST(CheckBox, ProgramChangeRunsClickHandlerOnlyWhenTheStateChanges)
{
    TCheckBox box("box", nullptr);
    std::vector<bool> seen;
    box.OnClick = [&] { seen.push_back(box.Checked()); };

    box.SetChecked(false); // already unticked
    box.SetChecked(true);
    box.SetChecked(true);
    box.setEnabled(false); // a disabled box follows the program too
    box.SetChecked(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(CheckBox, ProgramChangeHandlerErrorEndsTheCallersWork)
{
    TErrorRecorder errors;
    TCheckBox box("box", nullptr);
    box.OnClick = [] { throw EVornError("書けません"); };
    EXPECT_THROW(box.SetChecked(true), EVornError);
    EXPECT_TRUE(box.Checked());
    EXPECT_TRUE(errors.Messages.isEmpty()); // the caller's own guard reports it, not the box
}

TEST(CheckBox, UserClickTogglesThenRunsHandlerGuarded)
{
    TErrorRecorder errors;
    TCheckBox box("a box with a caption", nullptr);
    box.resize(150, 17);
    std::vector<bool> seen;
    box.OnClick = [&] {
        seen.push_back(box.Checked());
        throw EVornError("失敗");
    };
    ClickAt(&box, {5, 8});
    PressKey(&box, Qt::Key_Space, " ");
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(errors.Messages, QStringList({"失敗", "失敗"}));
}

// ---- Combo box

TEST(ComboBox, TypingRunsChangeHandlerOnEveryKeystrokeWithTheTypedText)
{
    TComboBox combo(nullptr);
    combo.addItems({"COM1", "COM2", "COM3", "COM4"});
    combo.SetText("");
    // Focused in an active window, where a line edit would complete typed text.
    combo.show();
    QApplication::setActiveWindow(&combo);
    combo.setFocus();
    QStringList seen;
    combo.OnChange = [&] { seen << combo.Text(); };
    TypeText(combo.lineEdit(), "COM");
    EXPECT_EQ(combo.Text(), QString("COM")); // not completed to an item of the list
    TypeText(combo.lineEdit(), "3");
    EXPECT_EQ(seen, QStringList({"C", "CO", "COM", "COM3"}));
    PressKey(combo.lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(seen.last(), QString("COM"));
    EXPECT_EQ(combo.count(), 4); // Enter or typing adds nothing to the list
    PressKey(combo.lineEdit(), Qt::Key_Return, "\r");
    EXPECT_EQ(combo.count(), 4);
}

TEST(ComboBox, UserPickRunsChangeHandlerOnce)
{
    TComboBox combo(nullptr);
    combo.addItems({"COM1", "COM2", "COM3", "COM4"});
    QStringList seen;
    combo.OnChange = [&] { seen << combo.Text(); };
    PressKey(&combo, Qt::Key_Down); // the next item, as from the list
    EXPECT_EQ(seen, QStringList({"COM2"}));
    EXPECT_EQ(combo.ItemIndex(), 1);
}

TEST(ComboBox, ProgramChangesRunNothingAndNoSelectionKeepsTheShownText)
{
    TComboBox combo(nullptr);
    combo.addItems({"ON", "OFF"});
    int runs = 0;
    combo.OnChange = [&] { ++runs; };

    combo.SetItemIndex(-1);
    combo.SetText("ON/OFF");
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), QString("ON/OFF"));

    combo.SetItemIndex(1);
    EXPECT_EQ(combo.Text(), QString("OFF"));
    combo.SetItemIndex(7); // past the list: no selection, the text stays
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), QString("OFF"));
    combo.SetText("xyz");
    EXPECT_EQ(runs, 0);
}

TEST(ComboBox, TypedTextSelectsTheItemItNamesOrNoneAtOnce)
{
    TComboBox combo(nullptr);
    combo.addItems({"ON", "OFF"});
    combo.SetItemIndex(0);
    QStringList seen; // the text and the selection the handler finds
    combo.OnChange = [&] { seen << combo.Text() + " " + QString::number(combo.ItemIndex()); };
    combo.lineEdit()->end(false);
    PressKey(combo.lineEdit(), Qt::Key_Backspace);
    PressKey(combo.lineEdit(), Qt::Key_Backspace);
    TypeText(combo.lineEdit(), "OFF");
    TypeText(combo.lineEdit(), "x");
    EXPECT_EQ(seen, QStringList({"O -1", " -1", "O -1", "OF -1", "OFF 1", "OFFx -1"}));
    EXPECT_EQ(combo.Text(), QString("OFFx")) << "no selection keeps the typed text";
    // Typing in the middle keeps the cursor where the user types.
    combo.lineEdit()->setCursorPosition(3);
    PressKey(combo.lineEdit(), Qt::Key_Delete);
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 3);
    combo.lineEdit()->setCursorPosition(2);
    TypeText(combo.lineEdit(), "n");
    EXPECT_EQ(combo.Text(), QString("OFnF"));
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.lineEdit()->cursorPosition(), 3);
}

TEST(ComboBox, UserChangeHandlerErrorIsShownNotThrown)
{
    TErrorRecorder errors;
    TComboBox combo(nullptr);
    combo.addItems({"ON", "OFF"});
    combo.OnChange = [] { throw EVornError("保存できません"); };
    TypeText(combo.lineEdit(), "1");
    PressKey(&combo, Qt::Key_Down);
    EXPECT_EQ(errors.Messages.size(), 2);
}

// ---- Read-only line edit

TEST(LineEdit, ATextLongerThanTheFieldIsShownFromItsStart)
{
    QLineEdit edit;
    edit.resize(40, 20);
    SetTextFromStart(&edit, "VORN-TM 1 FW 1.08 with a long tail that does not fit");
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_EQ(edit.text(), QString("VORN-TM 1 FW 1.08 with a long tail that does not fit"));
}

// ---- Spin edit

TEST(SpinEdit, ValueIsTheTextAsAnIntegerOrTheMinimum)
{
    struct TCase {
        const char* Text;
        int Value;
    };
    const TCase cases[] = {
        {"5", 5},   {"+3", 3},          {"-4", -4},
        {" 7 ", 7}, {"0", 0},           {"1000000000", 1000000000}, // above the maximum: read as typed, not clamped
        {"", 1},    {"+", 1},           {"-", 1},
        {"2.5", 1}, {"2,5", 1},         {"abc", 1},
        {"1e3", 1}, {"99999999999", 1}, {"0x10", 1},
        {"1 2", 1},
    };
    TSpinEdit spin(1, 999999999, nullptr);
    for (const TCase& c : cases) {
        spin.SetText(c.Text);
        EXPECT_EQ(spin.Value(), c.Value) << '"' << c.Text << '"';
    }
}

TEST(SpinEdit, SetValueClampsAndRunsChangeHandlerWhenTheTextChanges)
{
    TSpinEdit spin(0, 100, nullptr);
    QStringList seen;
    spin.OnChange = [&] { seen << spin.Text(); };
    spin.SetValue(150);
    spin.SetValue(100); // same text: nothing
    spin.SetValue(-5);
    spin.SetValue(50);
    spin.SetValue(5'000'000'000LL);
    spin.SetText("100"); // same text: nothing
    EXPECT_EQ(seen, QStringList({"100", "0", "50", "100"}));
}

TEST(SpinEdit, LeavingRunsExitHandlerThenClampsOutOfRangeValues)
{
    struct TCase {
        const char* Typed;
        QStringList AfterTyping; // what the handlers saw after the typed text stood
    };
    const TCase cases[] = {
        {"150", {"exit 150", "change 100"}},
        {"-7", {"exit -7", "change 0"}},
        {"50", {"exit 50"}},
        // Texts that read otherwise than they stand show the value in force.
        {"abc", {"exit abc", "change 0"}},
        {"", {"exit ", "change 0"}},
        {"99999999999", {"exit 99999999999", "change 0"}},
        {"+7", {"exit +7", "change 7"}},
    };
    for (const TCase& c : cases) {
        TSpinEdit spin(0, 100, nullptr);
        spin.SetText(c.Typed);
        QStringList seen;
        spin.OnChange = [&] { seen << "change " + spin.Text(); };
        spin.OnExit = [&] { seen << "exit " + spin.Text(); };
        FocusOut(spin.Editor(), Qt::TabFocusReason);
        EXPECT_EQ(seen, c.AfterTyping) << c.Typed;
    }
}

TEST(SpinEdit, ClampOnLeavingLooksAtTheTextTheExitHandlerLeft)
{
    TSpinEdit spin(1, 999, nullptr);
    spin.SetText("");
    QStringList seen;
    spin.OnChange = [&] { seen << spin.Text(); };
    spin.OnExit = [&] { spin.SetText("5000"); };
    spin.Leave();
    EXPECT_EQ(seen, QStringList({"5000", "999"}));
}

TEST(SpinEdit, TypingRunsChangeHandlerPerKeystroke)
{
    TSpinEdit spin(0, 100, nullptr);
    spin.SetText("");
    QStringList seen;
    spin.OnChange = [&] { seen << spin.Text(); };
    TypeText(spin.Editor(), "150");
    PressKey(spin.Editor(), Qt::Key_Backspace);
    EXPECT_EQ(seen, QStringList({"1", "15", "150", "15"}));
}

TEST(SpinEdit, ExitHandlerErrorIsShownOnceAndSkipsTheClamp)
{
    TErrorRecorder errors;
    TSpinEdit spin(0, 100, nullptr);
    spin.SetText("150");
    int changes = 0;
    spin.OnChange = [&] { ++changes; };
    spin.OnExit = [] { throw EConvertError("'150x' は浮動小数点数ではありません"); };
    FocusOut(spin.Editor(), Qt::MouseFocusReason);
    EXPECT_EQ(errors.Messages, QStringList({"'150x' は浮動小数点数ではありません"}));
    EXPECT_EQ(spin.Text(), QString("150"));
    EXPECT_EQ(changes, 0);
    // Called by the program, the error reaches the caller instead.
    EXPECT_THROW(spin.Leave(), EConvertError);
}

TEST(SpinEdit, WindowLosingActivationOrAMenuOpeningIsNoLeave)
{
    TSpinEdit spin(0, 100, nullptr);
    int exits = 0;
    spin.OnExit = [&] { ++exits; };
    FocusOut(spin.Editor(), Qt::ActiveWindowFocusReason);
    FocusOut(spin.Editor(), Qt::PopupFocusReason);
    EXPECT_EQ(exits, 0);
    FocusOut(spin.Editor(), Qt::BacktabFocusReason);
    EXPECT_EQ(exits, 1);
}

TEST(SpinEdit, KeyboardTakesOnlyDigitsSignsTheLocalesSeparatorAndControlKeys)
{
    struct TCase {
        int Key;
        const char* Text;
        bool Taken;
    };
    // A comma locale, so that the separator is told apart from ".".
    const TLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    const TCase cases[] = {
        {Qt::Key_7, "7", true},      {Qt::Key_Plus, "+", true},    {Qt::Key_Minus, "-", true},
        {Qt::Key_Comma, ",", true},  {Qt::Key_Period, ".", false}, {Qt::Key_A, "a", false},
        {Qt::Key_Space, " ", false}, {Qt::Key_E, "e", false},
    };
    for (const TCase& c : cases) {
        TSpinEdit spin(0, 100, nullptr);
        spin.SetText("1");
        PressKey(spin.Editor(), c.Key, c.Text);
        EXPECT_EQ(spin.Text(), c.Taken ? QString("1") + c.Text : QString("1")) << c.Text;
    }
    // Control keys edit as usual.
    TSpinEdit spin(0, 100, nullptr);
    spin.SetText("12");
    PressKey(spin.Editor(), Qt::Key_Backspace);
    EXPECT_EQ(spin.Text(), QString("1"));
    PressKey(spin.Editor(), Qt::Key_Home);
    PressKey(spin.Editor(), Qt::Key_Delete);
    EXPECT_EQ(spin.Text(), QString(""));
}

TEST(SpinEdit, PastedTextIsTakenWhole)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("abc");
    if (clipboard->text() != "abc")
        GTEST_SKIP() << "no clipboard on this platform";
    TSpinEdit spin(0, 100, nullptr);
    spin.SetText("");
    QStringList seen;
    spin.OnChange = [&] { seen << spin.Text(); };
    spin.Editor()->paste();
    EXPECT_EQ(seen, QStringList({"abc"}));
    EXPECT_EQ(spin.Value(), 0);
}

TEST(SpinEdit, ArrowKeysAndButtonsStepFromTheValueWithinTheRange)
{
    struct TCase {
        const char* Start;
        int Key;
        const char* After;
    };
    const TCase cases[] = {
        {"5", Qt::Key_Up, "6"},   {"5", Qt::Key_Down, "4"}, {"100", Qt::Key_Up, "100"},
        {"0", Qt::Key_Down, "0"}, {"abc", Qt::Key_Up, "1"}, {"250", Qt::Key_Down, "100"},
    };
    for (const TCase& c : cases) {
        TSpinEdit spin(0, 100, nullptr);
        spin.SetText(c.Start);
        int changes = 0;
        spin.OnChange = [&] { ++changes; };
        PressKey(spin.Editor(), c.Key);
        EXPECT_EQ(spin.Text(), QString(c.After)) << c.Start;
        EXPECT_EQ(changes, QString(c.Start) == c.After ? 0 : 1) << c.Start;
    }

    TErrorRecorder errors;
    TSpinEdit spin(0, 100, nullptr);
    spin.resize(43, 21);
    spin.show(); // the arrows are found under the pointer only when shown
    spin.SetText("5");
    spin.OnChange = [] { throw EVornError("変更できません"); };
    // The arrows sit at the right edge, the up one above the down one.
    ClickAt(&spin, {spin.width() - 8, 5});
    EXPECT_EQ(spin.Text(), QString("6"));
    ClickAt(&spin, {spin.width() - 8, spin.height() - 5});
    EXPECT_EQ(spin.Text(), QString("5"));
    PressKey(spin.Editor(), Qt::Key_Up);
    EXPECT_EQ(errors.Messages.size(), 3);
}

// ---- Speed button

TEST(SpeedButton, UserClickTogglesThenRunsHandlerAndProgramSetRunsNothing)
{
    TErrorRecorder errors;
    TSpeedButton button(nullptr);
    button.resize(23, 17);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    std::vector<bool> seen;
    button.OnClick = [&] {
        seen.push_back(button.Down());
        throw EVornError("保存できません");
    };
    button.SetDown(true);
    button.SetDown(false);
    EXPECT_TRUE(seen.empty());
    ClickAt(&button);
    ClickAt(&button);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(errors.Messages.size(), 2);
}
