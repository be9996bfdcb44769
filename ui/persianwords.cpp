#include "ui/persianwords.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QTranslator>

namespace
{

// Qt asks its translators for a key's name in the context "QShortcut", by its English name.
class KeyNames : public QTranslator
{
public:
    explicit KeyNames(QObject *parent) : QTranslator(parent)
    {
        setObjectName(QStringLiteral("keyNames"));
    }

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *source, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QShortcut") != 0)
            return {};
        const QString name = names().value(QLatin1String(source));
        // The others as printed on the keys, not as Qt's translation has them ("کنترل").
        if (name.isEmpty())
            return QString::fromUtf8(source);
        // Embedded left to right, the name follows "Ctrl+" in a right-to-left line as well.
        return QChar(0x202A) + name + QChar(0x202C);
    }

private:
    static const QHash<QLatin1String, QString> &names()
    {
        static const QHash<QLatin1String, QString> table{
            {QLatin1String("Space"), QStringLiteral("فاصله")},
            {QLatin1String("Left"), QStringLiteral("چپ")},
            {QLatin1String("Right"), QStringLiteral("راست")},
            {QLatin1String("Up"), QStringLiteral("بالا")},
            {QLatin1String("Down"), QStringLiteral("پايين")},
            {QLatin1String("PgUp"), QStringLiteral("صفحه بالا")},
            {QLatin1String("PgDown"), QStringLiteral("صفحه پايين")},
            {QLatin1String("Toggle Media Play/Pause"), QStringLiteral("کليد پخش/مکث")},
            {QLatin1String("Media Play"), QStringLiteral("کليد پخش")},
            {QLatin1String("Media Pause"), QStringLiteral("کليد مکث")},
            {QLatin1String("Media Stop"), QStringLiteral("کليد توقف")},
            {QLatin1String("Media Next"), QStringLiteral("کليد بعدي")},
            {QLatin1String("Media Previous"), QStringLiteral("کليد قبلي")},
            {QLatin1String("Volume Mute"), QStringLiteral("کليد بي‌صدا")},
            {QLatin1String("Volume Up"), QStringLiteral("کليد افزايش صدا")},
            {QLatin1String("Volume Down"), QStringLiteral("کليد کاهش صدا")},
        };
        return table;
    }
};

} // namespace

void installPersianWords()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app ||
        app->findChild<QTranslator *>(QStringLiteral("keyNames"), Qt::FindDirectChildrenOnly))
        return;
    // Qt's translation would turn the whole application right to left.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    auto *qt = new QTranslator(app);
    if (qt->load(QStringLiteral(":/translations/qtbase_fa.qm")))
        QCoreApplication::installTranslator(qt);
    else
        qCInfo(lcWindow) << "Qt's Persian translation is not built in; its own words stay English";
    // Asked first, as installed last.
    QCoreApplication::installTranslator(new KeyNames(app));
}
