#include "app/fontsetup.h"

#include "core/logging.h"

#include <QFont>
#include <QStringList>

#ifdef NEMLOR_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <memory>
#else
#include <QFontDatabase>
#endif

namespace
{

struct Face {
    const char *asked;
    QStringList standIns; // the first one installed stands in
};

const Face faces[] = {
    {"B Nazanin", {QStringLiteral("Nazli"), QStringLiteral("Noto Naskh Arabic")}},
    // Noto Sans Arabic is as narrow as Tahoma's Arabic: the captions fit their stored widths.
    {"Tahoma", {QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")}},
    {"Arial", {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans Arabic")}},
};

#ifdef NEMLOR_HAVE_FONTCONFIG

struct FontSetFree {
    void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetFree>;

// The files of an installed family's upright faces (the window has no italics); none when it
// is not installed.
FontSet facesOf(const QString &family)
{
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8 *>(family.toUtf8().constData()));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    FontSet set(FcFontList(nullptr, pattern, objects));
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return set;
}

#endif

} // namespace

void setupFontSubstitutions()
{
#ifdef NEMLOR_HAVE_FONTCONFIG
    // The stand-in's faces join the program's own fonts with the asked name as a second family
    // name, which fontconfig gives them as it reads them (a scan rule). Qt then finds "Tahoma" at
    // once, as a second name of its family. A QFont substitution would be found only after a
    // miss, a fontconfig sort of all installed fonts and a fallback list for every font engine:
    // about 3 ms of the program's start. Reading the stand-ins' few faces costs less.
    if (!FcInit()) {
        qCInfo(lcWindow, "fontconfig did not start: no stand-in faces");
        return;
    }
    for (const Face &face : faces) {
        const QString asked = QLatin1String(face.asked);
        if (const FontSet installed = facesOf(asked); installed && installed->nfont > 0)
            continue;
        bool found = false;
        for (const QString &standIn : face.standIns) {
            const FontSet files = facesOf(standIn);
            if (!files || files->nfont == 0)
                continue;
            const QByteArray rule =
                QStringLiteral("<fontconfig><match target=\"scan\"><test name=\"family\">"
                               "<string>%1</string></test><edit name=\"family\" "
                               "mode=\"append_last\"><string>%2</string></edit></match>"
                               "</fontconfig>")
                    .arg(standIn, asked)
                    .toUtf8();
            FcConfigParseAndLoadFromMemory(
                FcConfigGetCurrent(), reinterpret_cast<const FcChar8 *>(rule.constData()), FcFalse);
            for (int i = 0; i < files->nfont; ++i) {
                FcChar8 *file = nullptr;
                if (FcPatternGetString(files->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                    FcConfigAppFontAddFile(FcConfigGetCurrent(), file);
            }
            qCInfo(lcWindow) << asked << "is not installed:" << standIn << "stands in";
            found = true;
            break;
        }
        if (!found)
            qCInfo(lcWindow) << asked << "is not installed, nor a stand-in:" << face.standIns;
    }
#else
    const QStringList installed = QFontDatabase::families();
    for (const Face &face : faces) {
        const QString asked = QLatin1String(face.asked);
        if (installed.contains(asked, Qt::CaseInsensitive))
            continue;
        for (const QString &standIn : face.standIns)
            if (installed.contains(standIn, Qt::CaseInsensitive)) {
                QFont::insertSubstitution(asked, standIn);
                qCInfo(lcWindow) << asked << "is not installed:" << standIn << "stands in";
                break;
            }
    }
#endif
}
