// The yardstick of the memory benchmark: an empty Qt Widgets window, shown, with its event loop.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(322, 165);
    window.show();
    return QApplication::exec();
}
