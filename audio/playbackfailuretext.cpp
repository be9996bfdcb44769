/*
 * Picks one Persian sentence by the failure's kind. The path is consulted only for NotReadable and
 * the offset is shown only for Damaged; the detail text never enters the sentence.
 */
#include "audio/playbackfailuretext.h"

#include <QFileInfo>

QString playbackFailureText(const PlaybackFailure &failure)
{
    using Kind = PlaybackFailure::Kind;
    // Without a default label, a compiler that checks enum switches can point out a new Kind that
    // has no words here.
    switch (failure.kind) {
    case Kind::None:
        break;
    case Kind::NotFound:
        return QStringLiteral("اين فايل پيدا نشد.");
    case Kind::NotReadable:
        // The disk is asked now, not when the failure arose: a folder removed in between gets the
        // permission wording.
        return QFileInfo(failure.path).isDir()
                   ? QStringLiteral(
                         "به جاي فايل، پوشه‌اي با اين نام هست.")
                   : QStringLiteral("اين فايل خوانده نشد. شايد اجازه خواندن آن را نداريد.");
    case Kind::Empty:
        return QStringLiteral("اين فايل خالي است.");
    case Kind::NotAmr:
        return QStringLiteral("اين فايل ضبط صوتي AMR نيست.");
    case Kind::Multichannel:
        return QStringLiteral("ضبط AMR چندکاناله پخش نمي‌شود.");
    case Kind::Damaged:
        return QStringLiteral("اين فايل از بايت %1 خراب است و صدايي پيش از آن ندارد.")
            .arg(failure.byteOffset);
    case Kind::NoDevice:
        return QStringLiteral("هيچ دستگاه پخش صدا پيدا نشد. بلندگو يا سرور صدا را بررسي کنيد.");
    case Kind::DeviceFailed:
        return QStringLiteral("دستگاه پخش صدا باز نشد.");
    case Kind::DeviceLost:
        return QStringLiteral("ارتباط با دستگاه پخش صدا قطع شد. درس را دوباره انتخاب کنيد.");
    case Kind::NoOutputs:
        return QStringLiteral("بخش پخش صداي برنامه بار نشد. برنامه را دوباره نصب کنيد.");
    }
    return QString();
}
