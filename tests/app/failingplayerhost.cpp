// The program's window and click delivery as main() builds them, over a player whose call
// number argv[1] of a lesson click fails (1 stop, 2 URL, 3 play), so
// that a test can watch the real process end through the run-time error box.
#include "app/fontsetup.h"
#include "app/waghf0.h"
#include "core/datapath.h"
#include "core/runtimeerror.h"
#include "player/mediaplayer.h"

#include <QApplication>

namespace
{
class FailingPlayer : public MediaPlayer, public PlayerControls
{
public:
    explicit FailingPlayer(int failAt) : m_failAt(failAt) {}
    PlayerControls &controls() override { return *this; }
    void stop() override { call("stop"); }
    void play() override { call("play"); }
    void pause() override { call("pause"); }
    void setURL(const QString &path) override
    {
        call("URL");
        m_url = path;
    }
    QString URL() const override { return m_url; }
    void chooseLesson(const QString &, const QString &) override {}

private:
    void call(const char *name)
    {
        if (++m_calls == m_failAt)
            throw RuntimeError(-2147467259,
                               QStringLiteral("خطاي نامشخص در %1").arg(QLatin1String(name)));
    }
    int m_failAt;
    int m_calls = 0;
    QString m_url;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setupFontSubstitutions();
    FailingPlayer player(argc > 1 ? atoi(argv[1]) : 0);
    Services services; // as main() has them, but for the player
    services.dataFolder = programFolder();
    services.endProgram = [](int status) { QCoreApplication::exit(status); };
    Waghf0 window(services);
    window.setPlayer(&player);
    window.show();
    return app.exec();
}
