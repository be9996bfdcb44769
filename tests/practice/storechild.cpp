// The practice store in a process of its own, for tests that kill it, run two at once, or run
// it as another user. Arguments: the store's folder, then commands, in order:
//   get KEY          prints "KEY repeats wholePlays"
//   set KEY N        N repeats for KEY, written at once
//   sets KEY N       1, 2, ... N repeats for KEY, each written at once
//   plays KEY N      N whole plays of KEY, each written at once
//   wait             prints "ready" and waits for a line on stdin
//   spin             prints "ready", then writes every lesson L0..L67 with the same repeat
//                    count, one more each time, until killed; "saved" after the first write
// At the end it prints "notices N" and, if there was one, "notice TEXT".
#include "practice/practicestore.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    QTextStream out(stdout);
    int notices = 0;
    QString notice;
    {
        PracticeStore store(args.first());
        QObject::connect(&store, &PracticeStore::noticeChanged, [&](const QString &text) {
            ++notices;
            notice = text;
        });
        notice = store.notice();
        notices = notice.isEmpty() ? 0 : 1;
        auto setRepeats = [&](const QString &key, int n) {
            LessonPractice p = store.lesson(key);
            p.playCount = n;
            store.setLesson(key, p);
            store.save();
        };
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString &cmd = args.at(i);
            if (cmd == u"get") {
                const QString key = args.value(++i);
                const LessonPractice p = store.lesson(key);
                out << key << ' ' << p.playCount << ' ' << p.wholePlays << Qt::endl;
            } else if (cmd == u"set") {
                const QString key = args.value(++i);
                setRepeats(key, args.value(++i).toInt());
            } else if (cmd == u"sets") {
                const QString key = args.value(++i);
                const int n = args.value(++i).toInt();
                for (int k = 1; k <= n; ++k)
                    setRepeats(key, k);
            } else if (cmd == u"plays") {
                const QString key = args.value(++i);
                const int n = args.value(++i).toInt();
                for (int k = 0; k < n; ++k) {
                    store.addWholePlay(key, QDate::currentDate());
                    store.save();
                }
            } else if (cmd == u"wait") {
                out << "ready" << Qt::endl;
                char line[16];
                if (!std::fgets(line, sizeof line, stdin))
                    return 3;
            } else if (cmd == u"spin") {
                int n = store.lesson(QStringLiteral("L0")).playCount;
                const int first = n % 99 + 1;
                out << "ready" << Qt::endl;
                for (;;) {
                    n = n % 99 + 1;
                    for (int k = 0; k < 68; ++k) {
                        LessonPractice p = store.lesson(QStringLiteral("L%1").arg(k));
                        p.playCount = n;
                        store.setLesson(QStringLiteral("L%1").arg(k), p);
                    }
                    store.save();
                    if (n == first)
                        out << "saved" << Qt::endl;
                }
            } else {
                return 2;
            }
        }
    }
    out << "notices " << notices << Qt::endl;
    if (!notice.isEmpty())
        out << "notice " << notice << Qt::endl;
    return 0;
}
