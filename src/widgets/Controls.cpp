#include "widgets/Controls.h"

#include "logger/EventGuard.h"

#include <QKeyEvent>
#include <QLocale>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <algorithm>

namespace {

// A handler that the user's own action set off: run it guarded, so that its error is shown and
// ends only this event's work.
void RunUserHandler(const THandler& handler) noexcept
{
    if (handler)
        RunGuarded(handler);
}

// The keys a spin edit takes from the keyboard: digits, "+", "-", the locale's decimal separator
// and control keys (editing and navigation keys carry no printable text). text is the key's text.
bool IsSpinEditKey(const QString& text)
{
    if (text.isEmpty() || text.at(0).category() == QChar::Other_Control)
        return true;
    if (text == QLocale().decimalPoint())
        return true;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-'; });
}

constexpr int SpinButtonWidth = 15; // the arrows' column at the field's right
constexpr int ComboArrowWidth = 13; // the drop-down arrow's column at a combo box's right

// The window's combo boxes are narrow (57 pixels for "COM1"); the usual styles give the arrow
// about 20 of them and cut the text. This style gives the arrow a slim column instead.
class TSlimArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_ComboBox)
            return rect;
        const QRect frame = option->rect;
        if (part == SC_ComboBoxArrow)
            return QRect(frame.right() - ComboArrowWidth, frame.top() + 1, ComboArrowWidth, frame.height() - 2);
        if (part == SC_ComboBoxEditField)
            rect.setRight(frame.right() - ComboArrowWidth - 1);
        return rect;
    }
};
constexpr int SpinFrame = 2; // the edit's frame, which the arrows sit inside

} // namespace

// ---- TCheckBox

TCheckBox::TCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent)
{
    // clicked: only the user's click or key; the state has already changed when it arrives.
    connect(this, &QCheckBox::clicked, this, [this] { RunUserHandler(OnClick); });
}

void TCheckBox::SetChecked(bool checked)
{
    if (checked == isChecked())
        return;
    {
        const QSignalBlocker block(this);
        setChecked(checked);
    }
    if (OnClick)
        OnClick();
}

// ---- TComboBox

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    // Enter does not add the typed text to the list.
    setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: each keystroke leaves exactly what was typed ("C", "CO", "COM", ...).
    setCompleter(nullptr);
    auto* slimArrow = new TSlimArrowStyle(QStyleFactory::create(style()->name()));
    slimArrow->setParent(this);
    setStyle(slimArrow);
    connect(this, &QComboBox::activated, this, [this] { RunUserHandler(OnChange); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        SelectTypedItem(text);
        RunUserHandler(OnChange);
    });
}

void TComboBox::SelectTypedItem(const QString& text)
{
    // QComboBox keeps the old selection while the user types; the selection in force must be
    // what the box shows, so an action is never taken from an item that is no longer shown.
    const int index = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index == currentIndex())
        return;
    const QSignalBlocker block(this);
    const int cursor = lineEdit()->cursorPosition();
    setCurrentIndex(index);
    setEditText(text); // no selection clears the edit; the typed text stays
    lineEdit()->setCursorPosition(cursor);
}

void TComboBox::SetItemIndex(int index)
{
    const QSignalBlocker block(this);
    if (index >= 0 && index < count()) {
        setCurrentIndex(index);
    } else {
        // No selection (also for an index past the list): the edit keeps its text, so a
        // designed text such as "ON/OFF" stays shown.
        const QString shown = currentText();
        setCurrentIndex(-1);
        setEditText(shown);
    }
    lineEdit()->setCursorPosition(0); // see SetText
}

void TComboBox::SetText(const QString& text)
{
    const QSignalBlocker block(this);
    setEditText(text);
    // Show the text from its start: the fields are narrow, and a text set by the program is read
    // from the left ("ON/OFF", not "OFF").
    lineEdit()->setCursorPosition(0);
}

void TComboBox::SetAccessibleNames(const QString& name)
{
    setAccessibleName(name);
    lineEdit()->setAccessibleName(name);
}

// ---- TSpinEdit

TSpinEdit::TSpinEdit(int minValue, int maxValue, QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FUp(new QToolButton(this)), FDown(new QToolButton(this)),
      FMin(minValue), FMax(std::max(minValue, maxValue))
{
    FEdit->setText(QString::number(FMin));
    FEdit->setTextMargins(0, 0, SpinButtonWidth, 0);
    FEdit->installEventFilter(this);
    // Only keys reach the field: an input method could compose any text into it.
    FEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(FEdit->focusPolicy());
    setFocusProxy(FEdit);

    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {FUp, FDown}) {
        button->setFocusPolicy(Qt::NoFocus); // the field keeps the focus; the arrows are no tab stop
        button->setAutoRepeat(true);
    }
    // An arrow click moves the focus into the field first, as the field is being worked on and
    // leaving it later must run its exit step.
    connect(FUp, &QToolButton::clicked, this, [this] {
        RunGuarded([this] {
            FEdit->setFocus(Qt::MouseFocusReason);
            Step(+1);
        });
    });
    connect(FDown, &QToolButton::clicked, this, [this] {
        RunGuarded([this] {
            FEdit->setFocus(Qt::MouseFocusReason);
            Step(-1);
        });
    });
    // textEdited: typing, pasting, cutting and undoing by the user; never setText.
    connect(FEdit, &QLineEdit::textEdited, this, [this] { RunUserHandler(OnChange); });
}

void TSpinEdit::SetAccessibleNames(const QString& name)
{
    setAccessibleName(name);
    FEdit->setAccessibleName(name);
    FUp->setAccessibleName(name + QStringLiteral(" を増やす"));
    FDown->setAccessibleName(name + QStringLiteral(" を減らす"));
}

int TSpinEdit::Value() const
{
    // QString::toInt in base 10 on the trimmed text: an optional sign and decimal digits, within
    // 32 bits; anything else (empty, "+", "2.5", "1e3", "99999999999") reads as the minimum.
    bool ok = false;
    const int value = FEdit->text().trimmed().toInt(&ok, 10);
    return ok ? value : FMin;
}

void TSpinEdit::SetValue(long long value)
{
    SetText(QString::number(std::clamp<long long>(value, FMin, FMax)));
}

QString TSpinEdit::Text() const
{
    return FEdit->text();
}

void TSpinEdit::SetText(const QString& text)
{
    if (text == FEdit->text())
        return;
    FEdit->setText(text);
    if (OnChange)
        OnChange();
}

void TSpinEdit::Leave()
{
    if (OnExit)
        OnExit(); // an error here ends the leave: no clamp
    // The value in force, clamped and in its decimal form: a text such as "99999999999" reads as
    // the minimum and must not stand in the field as if it were the interval.
    SetValue(Value());
}

void TSpinEdit::Step(int delta)
{
    SetValue(static_cast<long long>(Value()) + delta);
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FEdit)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            const int delta = key->key() == Qt::Key_Up ? +1 : -1;
            RunGuarded([this, delta] { Step(delta); });
            return true;
        }
        if (!IsSpinEditKey(key->text()))
            return true; // swallowed: the field takes no such character
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving means the focus went to another control. The window losing activation (another
        // window, an error box) or a context menu opening leaves the focus where it is.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            RunGuarded([this] { Leave(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FEdit->setGeometry(rect());
    // The two arrows, one above the other, inside the edit's frame at its right.
    const int inner = std::max(height() - 2 * SpinFrame, 2);
    const int x = width() - SpinFrame - SpinButtonWidth;
    FUp->setGeometry(x, SpinFrame, SpinButtonWidth, inner / 2);
    FDown->setGeometry(x, SpinFrame + inner / 2, SpinButtonWidth, inner - inner / 2);
}

void SetTextFromStart(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent)
{
    setCheckable(true);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // clicked: only the user's click; the down state has already toggled when it arrives.
    connect(this, &QToolButton::clicked, this, [this] { RunUserHandler(OnClick); });
}

void TSpeedButton::SetDown(bool down)
{
    const QSignalBlocker block(this);
    setChecked(down);
}
