#pragma once
// The few controls of our own, with the rules the controller relies on:
// - a check box runs its click handler on every change of its ticked state, whether the user
//   clicked it or the program set it (also while disabled); setting the same state runs nothing;
// - a combo box runs its change handler only for the user (a pick from the list, or typing);
// - a combo box's selection follows the user's typing: the item whose text is typed, or none (-1)
//   as soon as the text is no item;
// - a spin edit holds free text; its value is the text as an integer, or its minimum when the
//   text is no integer; setting a value clamps it and runs the change handler when the text
//   changes; leaving the field runs the exit handler, then shows the value in force (an
//   out-of-range value clamped, a text that is no integer as the minimum it reads as);
// - a speed button toggles on a click and then runs its click handler; setting its state runs
//   nothing.
//
// Handlers are plain functions. A change made by the program runs its handler directly, in the
// caller's own guarded work, so an error ends the caller's work too. A change made by the user
// reaches its handler through RunGuarded.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

using THandler = std::function<void()>;

class TCheckBox : public QCheckBox {
public:
    TCheckBox(const QString& text, QWidget* parent);
    THandler OnClick;
    // Sets the ticked state; runs OnClick when it changed.
    void SetChecked(bool checked);
    bool Checked() const { return isChecked(); }
};

class TComboBox : public QComboBox {
public:
    explicit TComboBox(QWidget* parent); // editable: an edit field with a drop-down list
    // The user's picks and edits only; for an edit, the selection already follows the new text.
    THandler OnChange;
    // Program changes: no handler runs.
    void SetItemIndex(int index);
    void SetText(const QString& text);
    int ItemIndex() const { return currentIndex(); }
    QString Text() const { return currentText(); }
    // Names the box and its edit field for screen readers (the field is an element of its own).
    void SetAccessibleNames(const QString& name);

private:
    // The selection for a text the user typed: the item with exactly that text, else none.
    void SelectTypedItem(const QString& text);
};

class TSpinEdit : public QWidget {
public:
    TSpinEdit(int minValue, int maxValue, QWidget* parent);
    THandler OnChange; // every change of the text, typed or set
    THandler OnExit;   // leaving the field (before the clamp)

    int MinValue() const { return FMin; }
    int MaxValue() const { return FMax; }
    // The text as a decimal integer; the minimum when the text is no integer (empty, a fraction,
    // a lone sign, out of 32 bits). Not clamped.
    int Value() const;
    // Clamps into [min, max], shows it as decimal text; runs OnChange when the text changed.
    void SetValue(long long value);
    QString Text() const;
    // Sets the text as typed (runs OnChange when it changed); for the program and for tests.
    void SetText(const QString& text);
    QLineEdit* Editor() const { return FEdit; }
    // Names the field for screen readers (its label's text) and its arrows after it
    // ("<name> を増やす", "<name> を減らす"): without names they are read as "text" and "push button".
    void SetAccessibleNames(const QString& name);
    // What leaving the field does: OnExit, then the field shows the value in force: an
    // out-of-range value clamped, any other text that is not that value's decimal form (a text
    // that reads as the minimum, a sign, blanks) replaced by it, which runs OnChange. Public so
    // that tests can leave a field without moving the focus.
    void Leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Step(int delta);

    QLineEdit* FEdit;
    QToolButton* FUp;
    QToolButton* FDown;
    int FMin;
    int FMax;
};

// Shows a text in a one-line field from its start: a reply longer than the field is read from
// the left, where it says what it is (QLineEdit::setText leaves the end in view).
void SetTextFromStart(QLineEdit* edit, const QString& text);

class TSpeedButton : public QToolButton {
public:
    explicit TSpeedButton(QWidget* parent); // flat, checkable, not a tab stop
    THandler OnClick;                       // after the user's click toggled the state
    void SetDown(bool down);                // no handler
    bool Down() const { return isChecked(); }
};
