// The click anchor: one button that makes QMediaPlayer play a file, as a lesson click would.
// The backend comes from QT_MEDIA_BACKEND (ffmpeg or gstreamer).
//   nemlor_qmpclick FILE
#include <QApplication>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPushButton>
#include <QUrl>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QUrl file = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    QPushButton button(QStringLiteral("play"));
    button.setWindowTitle(QStringLiteral("qmpclick"));
    button.setFixedSize(200, 100);
    QObject::connect(&button, &QPushButton::clicked, &player, [&] {
        player.stop();
        player.setSource(file);
        player.play();
    });
    button.show();
    return app.exec();
}
