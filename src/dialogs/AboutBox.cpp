// The About box: the program's name, version and credits, the program icon and a larger picture
// that a click toggles between scaled to its frame and shown at its own size.
#include "dialogs/AboutBox.h"

#include "device/Const.h"
#include "dialogs/Artwork.h"
#include "logger/EventGuard.h"
#include "widgets/Fonts.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <functional>
#include <utility>

namespace {

constexpr int ClientWidth = 217;
constexpr int ClientHeight = 136;

// A picture that reacts to a click of the left button (press and release on it).
class TClickableImage : public QLabel {
public:
    TClickableImage(QWidget* parent, std::function<void()> onClick) : QLabel(parent), FOnClick(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            FPressed = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool click =
            FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        FPressed = false;
        event->accept();
        if (click)
            RunGuarded(FOnClick);
    }

private:
    std::function<void()> FOnClick;
    bool FPressed = false;
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

// Sets a label's text and sizes the label to it (labels here size to their text).
void SetCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("(c) Vorn team")); // short enough for the narrow box's title bar
    // A dialog frame: fixed size, a close button only, above every ordinary window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(ClientWidth, ClientHeight);
    const QFont font = DesignFont();
    setFont(font);
    QPalette text = palette();
    text.setColor(QPalette::WindowText, Qt::black);
    setPalette(text);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken); // a lowered bevel
    Panel1->setGeometry(8, 8, 201, 89);

    ProgramIcon = new TClickableImage(Panel1, [this] { ProgramIconClick(); });
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(136, 8, 57, 57);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setPixmap(QPixmap::fromImage(ProgramPicture()));
    ProgramIcon->setAccessibleName(QStringLiteral("Vorn meter の絵 (クリックで大きさを切り替え)"));

    // The design's texts; FormCreate sets the shown ones.
    ProductName = MakeLabel(Panel1, "ProductName", QStringLiteral("Product Name"), 62, 8);
    Version = MakeLabel(Panel1, "Version", QStringLiteral("Version"), 62, 24);
    // Credits: who made it, and where to reach them. The names stay short: the role row runs
    // beside the large picture.
    MakeLabel(Panel1, "Label1", QStringLiteral("作成"), 16, 56);
    MakeLabel(Panel1, "Label2", QStringLiteral("Vorn team"), 64, 56);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(64, 104, 89, 25);
    BitBtn1->setDefault(true); // Enter
    connect(BitBtn1, &QPushButton::clicked, this, Guarded([this] { BitBtn1Click(); }));

    MakeLabel(Panel1, "Label3", QStringLiteral("連絡先"), 16, 70);
    MakeLabel(Panel1, "Label4", QStringLiteral("vorn.example.org"), 64, 70);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 41, 41);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap::fromImage(ProgramIconImage()));
    Image1->setAccessibleName(QStringLiteral("Vorn meter のアイコン"));

    ShowPicture();

    // Centred on the screen at its first showing; it then keeps the place where it was last
    // (an explicit place stops QDialog from centring it over its parent at every opening).
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

void TAboutBox::FormCreate()
{
    SetCaption(Version, QStringLiteral("Version 0.05"));
    SetCaption(ProductName, QStringLiteral("Vorn meter"));
    if constexpr (DebugMode)
        BitBtn1->setText(QStringLiteral("デバッグ中"));
}

void TAboutBox::ProgramIconClick()
{
    FStretched = !FStretched;
    ShowPicture();
}

void TAboutBox::BitBtn1Click()
{
    accept(); // the OK result ends the modal run and hides the box
}

void TAboutBox::ShowPicture()
{
    // Scaled to fill the frame, or at its own size, centred, so that only its middle shows.
    ProgramIcon->setScaledContents(FStretched);
}
