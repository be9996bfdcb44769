// The floor: a plain Qt Widgets window of about 100 controls, the anchor that start-up, idle
// CPU and memory of the program are measured against.
//   nemlor_floor [--wake-ms N]   with --wake-ms, a timer wakes it every N ms and does nothing:
//                                what waking at an animation's rate costs on this machine
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.setFixedSize(615, 548);

    auto *tabs = new QTabWidget(&window);
    tabs->setGeometry(3, 93, 609, 329);
    int count = 1 + 1; // the window and the tab widget
    for (int page = 0; page < 4; ++page) {
        auto *box = new QGroupBox(QStringLiteral("Page %1").arg(page));
        tabs->addTab(box, QStringLiteral("Tab %1").arg(page));
        count += 2; // the page and its tab
        for (int i = 0; i < 16; ++i) {
            auto *option = new QRadioButton(QStringLiteral("Lesson %1").arg(page * 16 + i), box);
            option->setGeometry(8 + (i % 4) * 145, 20 + (i / 4) * 40, 140, 20);
            ++count;
        }
        new QPushButton(QStringLiteral("Folder"), box);
        new QLabel(QStringLiteral("Caption"), box);
        count += 2;
    }
    for (int i = 0; count < 100; ++i, ++count) {
        if (i % 2)
            (new QRadioButton(QStringLiteral("Top %1").arg(i), &window))->move(10 + i * 40, 60);
        else
            (new QLabel(QStringLiteral("Label %1").arg(i), &window))->move(10 + i * 40, 30);
    }
    window.show();
    QTimer wake;
    const int wakeAt = QCoreApplication::arguments().indexOf(QStringLiteral("--wake-ms"));
    if (wakeAt > 0 && wakeAt + 1 < QCoreApplication::arguments().size()) {
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(QCoreApplication::arguments().at(wakeAt + 1).toInt());
    }
    return app.exec();
}
