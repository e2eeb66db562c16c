// The yardstick of the memory benchmark: an empty Qt Widgets window, shown, with its event loop.
// With --japanese-label it shows one line of Japanese text, the least a window of this program
// shows: what the text alone costs (a CJK font and the text shaping libraries) is then measured
// apart from what the program itself adds.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(322, 165);
    if (QApplication::arguments().contains(QStringLiteral("--japanese-label"))) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("温度測定")));
    }
    window.show();
    return QApplication::exec();
}
