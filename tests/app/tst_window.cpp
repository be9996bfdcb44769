// The built window against its controls, typed here a second time on purpose: a lost blank, a
// wrong letter, a moved control or a changed colour shows up as a difference.
#include "app/fontsetup.h"
#include "app/waghf0.h"
#include "screenshots.h"
#include "testservices.h"
#include "ui/anigif.h"
#include "ui/linecontrol.h"
#include "ui/tabstrip.h"
#include "ui/xpframe.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStringEncoder>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QtTest>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace
{

// Decides which checks controlsAsStored makes on a row. Lines leave early with their end points,
// colour and width; the other kinds share the geometry, caption and byte count checks; Option,
// Label, Command and XPFrame then get checks of their own.
enum class Kind { Option, Command, Label, Frame, XPFrame, TabStrip, Picture, Player, Line };

// Compared for options, labels and XPFrame captions. The fallback to windowFont is made for
// options and labels alone, so an XPFrame row has to name its caption font in full.
struct Font {
    QString family; // empty: the window font
    double points = 0;
    bool bold = false;
};

// One row of the expected window. The same rows serve the property checks, the caption width
// check, the focus order and the count of widgets, so a control added to the window needs a row
// here and a new total in window().
struct Control {
    const char *name;      // array members as "Label16(2)"
    const char *container; // "waghf0" is the window
    Kind kind;
    // Fifteen twips make a pixel: Label1's {4200, 7320, 105, 450} is expected at 280, 488 with a
    // size of 7 by 30. A line's end points are compared in twips, undivided.
    int geometry[4]; // twips; for lines x1, y1, x2, y2
    int tab;         // -1 for lines
    QString caption;
    // One byte a character, blanks at the ends included: the caption of Option19 counts 5 + 1 + 6
    // + 1 = 13. A blank lost in both the window and the caption typed here still shows up against
    // this number.
    int chars; // code page 1256 bytes
    Font font;
    // Wider than 32 bits and signed, so that -1 stays apart from each colour, black (0) included.
    // For an option or a label, -1 means that the palette's own text colour is expected.
    qint64 fore; // 0x00BBGGRR, -1 not stored
    // With -1 an option's or a label's background is not checked at all, while an XPFrame is
    // expected to show the palette's button colour.
    qint64 back;
    // In pixels, and compared for lines alone; the other rows hold 0.
    int lineWidth;
};

// clang-format off
const Control controls[] = {
    {"Option51", "waghf0", Kind::Option, {1200, 480, 1815, 300}, 76, u"قرائت حفص از عاصم"_s, 17, {u"B Nazanin"_s, 9.75, true}, 0x00400000, -1, 0},
    {"Option94", "waghf0", Kind::Option, {6720, 480, 1575, 300}, 75, u" تاريخ قرائت قرآن"_s, 17, {u"B Nazanin"_s, 9.75, true}, 0x00400000, -1, 0},
    // Widened to its left, into the free room before Option51, its indicator where it was: the
    // product word in Latin letters needs 8 px more than the stored 1215 twips leave its caption.
    {"Option19", "waghf0", Kind::Option, {3075, 480, 1380, 300}, 74, u"تعريف Nemlor "_s, 13, /* the product word has six letters */ {u"B Nazanin"_s, 9.75, true}, 0x00400000, -1, 0},
    {"Option136", "waghf0", Kind::Option, {4680, 480, 1575, 300}, 73, u" قوائد قرائت قرآن"_s, 17, {u"B Nazanin"_s, 9.75, true}, 0x00400000, -1, 0},
    {"XTab1", "waghf0", Kind::TabStrip, {0, 960, 9135, 4935}, 0, u""_s, 0, {}, -1, -1, 0},
    {"XPFrame3", "XTab1", Kind::XPFrame, {120, 840, 8895, 3735}, 63, u""_s, 0, {u"B Nazanin"_s, 12.0, true}, -1, -1, 0},
    {"Option18", "XPFrame3", Kind::Option, {5280, 2280, 1575, 315}, 71, u"مد"_s, 2, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Option17", "XPFrame3", Kind::Option, {7080, 360, 1455, 315}, 70, u"ادغام"_s, 5, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Option16", "XPFrame3", Kind::Option, {6240, 1320, 1695, 315}, 69, u"ميم ساکن"_s, 8, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Option15", "XPFrame3", Kind::Option, {6720, 840, 1575, 315}, 68, u"نون ساکن"_s, 8, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Option49", "XPFrame3", Kind::Option, {5520, 1800, 1935, 315}, 67, u"تفخيم وترقيق"_s, 12, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Option52", "XPFrame3", Kind::Option, {4800, 2760, 1695, 315}, 66, u"همزه وصل"_s, 8, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Option50", "XPFrame3", Kind::Option, {4200, 3240, 1695, 315}, 65, u"هاءضمير"_s, 7, {u"Tahoma"_s, 11.25, true}, 0x00000040, -1, 0},
    {"Command4", "XPFrame3", Kind::Command, {240, 600, 1695, 675}, 64, u"فايل ها"_s, 7, {}, -1, -1, 0},
    {"Label15", "XPFrame3", Kind::Label, {3360, 120, 1380, 495}, 72, u"احکام حروف"_s, 10, {u"B Nazanin"_s, 15.75, true}, -1, 0x00C0FFC0, 0},
    {"Line2(1)", "XPFrame3", Kind::Line, {0, 0, 7920, 0}, -1, {}, 0, {}, 0x00FFFF00, -1, 2},
    {"Line2(2)", "XPFrame3", Kind::Line, {0, 0, 7920, 0}, -1, {}, 0, {}, 0x00FFFF00, -1, 2},
    {"Frame1", "XTab1", Kind::Frame, {120, 480, 8895, 4095}, 38, u"مخارج حروف"_s, 10, {}, -1, -1, 0},
    {"Option59", "Frame1", Kind::Option, {7560, 840, 975, 210}, 61, u"حرف ثاء"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Command3", "Frame1", Kind::Command, {480, 3120, 1575, 495}, 60, u"فايل ها"_s, 7, {}, -1, -1, 0},
    {"Option63", "Frame1", Kind::Option, {2760, 840, 1095, 255}, 59, u"حرف طاء"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Option62", "Frame1", Kind::Option, {480, 840, 1095, 255}, 58, u"حرف حاء"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Option60", "Frame1", Kind::Option, {6360, 840, 975, 210}, 57, u"حرف ذال"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Option58", "Frame1", Kind::Option, {1680, 840, 1095, 210}, 56, u"حرف ظاء"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Option57", "Frame1", Kind::Option, {3840, 840, 1095, 255}, 55, u"حرف ضاد"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Option56", "Frame1", Kind::Option, {5160, 840, 1095, 210}, 54, u"حرف صاد"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x00000000, -1, 0},
    {"Option14", "Frame1", Kind::Option, {3120, 360, 2295, 255}, 53, u"اسامي حروف زبان عربي"_s, 20, {u"B Nazanin"_s, 12.0, true}, -1, -1, 0},
    {"Option7", "Frame1", Kind::Option, {5760, 360, 1335, 240}, 52, u"تعداد حروف"_s, 10, {u"B Nazanin"_s, 12.0, true}, -1, -1, 0},
    {"Option140", "Frame1", Kind::Option, {5160, 1320, 1095, 210}, 51, u"حرف حاء"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x000000FF, -1, 0},
    {"Option141", "Frame1", Kind::Option, {3840, 1320, 1095, 255}, 50, u"حرف عين"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x000000FF, -1, 0},
    {"Option142", "Frame1", Kind::Option, {1680, 1320, 1095, 210}, 49, u"حرف ذال"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x000000FF, -1, 0},
    {"Option143", "Frame1", Kind::Option, {6360, 1320, 975, 210}, 48, u"حرف کاف"_s, 7, {}, 0x000000FF, -1, 0},
    {"Option144", "Frame1", Kind::Option, {480, 1320, 1095, 255}, 47, u"حرف ظاء"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x000000FF, -1, 0},
    {"Option145", "Frame1", Kind::Option, {2760, 1320, 1095, 255}, 46, u"حرف غين"_s, 7, {u"B Nazanin"_s, 9.0, true}, 0x000000FF, -1, 0},
    {"Option146", "Frame1", Kind::Option, {7560, 1320, 975, 210}, 45, u"حرف واو"_s, 7, {u"Tahoma"_s, 9.0, false}, 0x000000FF, -1, 0},
    {"Option147", "Frame1", Kind::Option, {4680, 1920, 1095, 210}, 44, u"ع-غ-و"_s, 5, {u"Tahoma"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option148", "Frame1", Kind::Option, {3480, 1920, 975, 255}, 43, u"ظ-ض"_s, 3, {u"Tahoma"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option150", "Frame1", Kind::Option, {5880, 1920, 975, 210}, 42, u"ط-ح-ذ"_s, 5, {u"Tahoma"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option152", "Frame1", Kind::Option, {2280, 1920, 1095, 255}, 41, u"ص-ط"_s, 3, {u"Tahoma"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option153", "Frame1", Kind::Option, {7320, 1920, 1215, 210}, 40, u"حرف طاء"_s, 7, {u"Tahoma"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option149", "Frame1", Kind::Option, {1560, 1920, 735, 255}, 39, u"ص"_s, 1, {u"Tahoma"_s, 9.75, true}, 0x00000000, -1, 0},
    {"AniGIF1(2)", "Frame1", Kind::Picture, {360, 360, 360, 360}, 62, u""_s, 0, {}, -1, -1, 0},
    {"Label16(0)", "Frame1", Kind::Label, {2880, 3360, 5340, 195}, 79, u"منبع :فايلهاي آموزشي تجويد استاد نخست و استاد گرامي دوم در يک راديو قرآني"_s, 73, {}, 0x00000000, -1, 0},
    {"XPFrame1", "XTab1", Kind::XPFrame, {120, 480, 8895, 4335}, 16, u""_s, 0, {u"Arial"_s, 18.0, true}, -1, -1, 0},
    {"Option44", "XPFrame1", Kind::Option, {7560, 1440, 1215, 255}, 34, u"صفات فرعي"_s, 9, {u"B Nazanin"_s, 9.75, true}, 0x000000FF, 0x00C0FFC0, 0},
    {"Option6", "XPFrame1", Kind::Option, {3840, 120, 1695, 255}, 33, u"تعريف صفات حروف"_s, 15, {u"B Nazanin"_s, 9.75, true}, 0x00000000, 0x00C0FFC0, 0},
    {"Option5", "XPFrame1", Kind::Option, {7680, 480, 1095, 255}, 32, u"صفات اصلي"_s, 9, {u"B Nazanin"_s, 9.75, true}, 0x000000FF, 0x00C0FFC0, 0},
    {"Option4", "XPFrame1", Kind::Option, {5520, 720, 1695, 495}, 31, u"استعلاء واستفال"_s, 15, {u"B Nazanin"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option3", "XPFrame1", Kind::Option, {7560, 720, 1215, 495}, 30, u"جهر و همس"_s, 9, {u"B Nazanin"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option2", "XPFrame1", Kind::Option, {3840, 720, 1335, 495}, 29, u"شدت ورخاوه"_s, 10, {u"B Nazanin"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option1", "XPFrame1", Kind::Option, {2160, 720, 1455, 495}, 28, u"اطباق و انفتاح"_s, 14, {u"B Nazanin"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option38", "XPFrame1", Kind::Option, {480, 720, 1335, 495}, 27, u"اسمات واذلاق"_s, 12, {u"B Nazanin"_s, 9.75, true}, 0x00000000, -1, 0},
    {"Option39", "XPFrame1", Kind::Option, {4680, 1800, 1215, 495}, 26, u"صفت انحراف"_s, 10, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option40", "XPFrame1", Kind::Option, {6000, 1800, 975, 495}, 25, u"صفت لين"_s, 7, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option41", "XPFrame1", Kind::Option, {7080, 1800, 735, 495}, 24, u"قلقله"_s, 5, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option42", "XPFrame1", Kind::Option, {7920, 1800, 735, 495}, 23, u"صفير"_s, 4, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option43", "XPFrame1", Kind::Option, {3840, 1800, 735, 495}, 22, u"تکرير"_s, 5, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option45", "XPFrame1", Kind::Option, {2040, 1800, 615, 495}, 21, u"نبر"_s, 3, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option46", "XPFrame1", Kind::Option, {120, 1800, 975, 495}, 20, u"استطاله"_s, 7, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option47", "XPFrame1", Kind::Option, {2760, 1800, 855, 495}, 19, u"تفشي"_s, 4, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Option48", "XPFrame1", Kind::Option, {1320, 1800, 615, 495}, 18, u"غنه"_s, 3, {u"B Nazanin"_s, 9.75, true}, 0x00000040, -1, 0},
    {"Command1", "XPFrame1", Kind::Command, {120, 240, 1815, 255}, 17, u"فايل ها"_s, 7, {}, -1, -1, 0},
    {"AniGIF1(0)", "XPFrame1", Kind::Picture, {7320, 360, 360, 360}, 35, u""_s, 0, {}, -1, -1, 0},
    {"AniGIF1(1)", "XPFrame1", Kind::Picture, {7200, 1320, 360, 360}, 36, u""_s, 0, {}, -1, -1, 0},
    {"Line2(0)", "XPFrame1", Kind::Line, {0, 1320, 9120, 1320}, -1, {}, 0, {}, 0x00C0C0C0, -1, 1},
    {"Label2", "XPFrame1", Kind::Label, {7920, 0, 885, 195}, 37, u"صفات حروف"_s, 9, {}, -1, -1, 0},
    {"XPFrame2", "XTab1", Kind::XPFrame, {120, 840, 8895, 3735}, 1, u""_s, 0, {u"Arial"_s, 18.0, true}, -1, 0x00FFFFC0, 0},
    {"Option29", "XPFrame2", Kind::Option, {3000, 3240, 5535, 255}, 89, u"علائم سجاوندي در وقف  :  مــ  لا  ط  ج   ز   قلي "_s, 49, {u"Tahoma"_s, 9.75, true}, 0x00FF00FF, 0x00FFFFC0, 0},
    {"Option28", "XPFrame2", Kind::Option, {2040, 2760, 1455, 255}, 88, u"وقف قبيح"_s, 8, {u"Tahoma"_s, 9.75, true}, 0x00000040, 0x00FFFFC0, 0},
    {"Option27", "XPFrame2", Kind::Option, {3720, 2760, 1455, 255}, 87, u"وقف حسن"_s, 7, {u"Tahoma"_s, 9.75, true}, 0x00000040, 0x00FFFFC0, 0},
    {"Option26", "XPFrame2", Kind::Option, {5400, 2760, 1455, 255}, 86, u"وقف کافي"_s, 8, {u"Tahoma"_s, 9.75, true}, 0x00000040, 0x00FFFFC0, 0},
    {"Option25", "XPFrame2", Kind::Option, {7080, 2760, 1455, 255}, 85, u"وقف تام"_s, 7, {u"Tahoma"_s, 9.75, true}, 0x00000040, 0x00FFFFC0, 0},
    {"Option24", "XPFrame2", Kind::Option, {6120, 2400, 2415, 255}, 84, u"وقف اختياري وانواع آن"_s, 21, {u"Tahoma"_s, 9.75, true}, 0x00000040, 0x00FFFFC0, 0},
    {"Option23", "XPFrame2", Kind::Option, {6840, 1920, 1695, 255}, 83, u"وقف اضطراري"_s, 11, {u"Tahoma"_s, 9.75, true}, 0x000000FF, 0x00FFFFC0, 0},
    {"Option22", "XPFrame2", Kind::Option, {1440, 1440, 1455, 255}, 82, u"تعريف قطع"_s, 9, {u"Tahoma"_s, 9.75, true}, 0x00800000, 0x00FFFFC0, 0},
    {"Option21", "XPFrame2", Kind::Option, {3000, 1440, 1575, 255}, 81, u"تعريف سکت"_s, 9, {u"Tahoma"_s, 9.75, true}, 0x00800000, 0x00FFFFC0, 0},
    {"Option20", "XPFrame2", Kind::Option, {4680, 1440, 1575, 255}, 80, u"تعريف وقف"_s, 9, {u"Tahoma"_s, 9.75, true}, 0x00800000, 0x00FFFFC0, 0},
    {"Option53", "XPFrame2", Kind::Option, {360, 1920, 1335, 255}, 10, u"وقف وابتداء3"_s, 12, {}, 0x00000040, 0x00FFFFC0, 0},
    {"Option55", "XPFrame2", Kind::Option, {6480, 1440, 2055, 255}, 9, u"اهميت وقف وابتداء"_s, 17, {u"Tahoma"_s, 9.75, true}, 0x00800000, 0x00FFFFC0, 0},
    {"Option8", "XPFrame2", Kind::Option, {3360, 240, 2175, 255}, 8, u"انواع وقف در آخر کلمات"_s, 22, {u"B Nazanin"_s, 9.75, true}, 0x00000000, 0x00C0FFC0, 0},
    {"Option9", "XPFrame2", Kind::Option, {7320, 840, 1455, 255}, 7, u"وقف ابدال"_s, 9, {u"B Nazanin"_s, 11.25, true}, 0x000000FF, 0x00C0FFC0, 0},
    {"Option10", "XPFrame2", Kind::Option, {3720, 720, 1695, 495}, 6, u"وقف الحاق"_s, 9, {u"B Nazanin"_s, 11.25, true}, 0x00000000, 0x00FFFFC0, 0},
    {"Option11", "XPFrame2", Kind::Option, {5760, 720, 1215, 495}, 5, u"وقف اسکان"_s, 9, {u"B Nazanin"_s, 11.25, true}, 0x00000000, 0x00FFFFC0, 0},
    {"Option12", "XPFrame2", Kind::Option, {2040, 720, 1335, 495}, 4, u"وقف رَوم"_s, 8, {u"B Nazanin"_s, 11.25, true}, 0x00000000, 0x00FFFFC0, 0},
    {"Option13", "XPFrame2", Kind::Option, {360, 720, 1455, 495}, 3, u"وقف اشمام"_s, 9, {u"B Nazanin"_s, 11.25, true}, 0x00000000, 0x00FFFFC0, 0},
    {"Command2", "XPFrame2", Kind::Command, {120, 120, 1815, 375}, 2, u"فايل هاي برنامه"_s, 15, {}, -1, -1, 0},
    {"AniGIF1(4)", "XPFrame2", Kind::Picture, {6960, 360, 360, 360}, 11, u""_s, 0, {}, -1, -1, 0},
    {"AniGIF1(5)", "XPFrame2", Kind::Picture, {0, 1440, 360, 360}, 12, u""_s, 0, {}, -1, -1, 0},
    {"Line3(1)", "XPFrame2", Kind::Line, {0, 2280, 8880, 2280}, -1, {}, 0, {}, 0x008080FF, -1, 1},
    {"Label16(2)", "XPFrame2", Kind::Label, {120, 3480, 4095, 195}, 14, u"منبع :فايلهاي آموزشي تجويد استاد نخست در يک راديو قرآني"_s, 55, {}, 0x00000000, -1, 0},
    {"Line3(0)", "XPFrame2", Kind::Line, {0, 1800, 8880, 1800}, -1, {}, 0, {}, 0x000080FF, -1, 1},
    {"Line1", "XPFrame2", Kind::Line, {0, 1320, 9120, 1320}, -1, {}, 0, {}, 0x00C0C0C0, -1, 1},
    {"Label14", "XPFrame2", Kind::Label, {7200, 120, 1575, 195}, 13, u"نحوه وقف در آخر کلمات"_s, 21, {}, -1, -1, 0},
    {"AniGIF1(3)", "waghf0", Kind::Picture, {0, 0, 1200, 900}, 78, u""_s, 0, {}, -1, -1, 0},
    {"Label1", "waghf0", Kind::Label, {4200, 7320, 105, 450}, 90, u"/"_s, 1, {u"B Nazanin"_s, 14.25, true}, 0x000000FF, -1, 0},
    {"Label8", "waghf0", Kind::Label, {3840, 120, 1935, 240}, 77, u"بسم الله الرحمن الرحيم"_s, 22, {}, 0x00000000, -1, 0},
    {"WindowsMediaPlayer1", "waghf0", Kind::Player, {0, 6000, 9105, 1275}, 15, u""_s, 0, {}, -1, -1, 0},
};
// clang-format on

QString objectNameOf(const char *name)
{
    // Turns a control array's name into the object name the window uses: "Label16(2)" becomes
    // "Label16_2)" and then "Label16_2". A name without brackets passes through unchanged.
    QString n = QString::fromLatin1(name);
    return n.replace(u'(', u'_').remove(u')');
}

// Red is in the lowest byte: 0x000080FF gives red 255, green 128, blue 0, an orange. Callers sort
// out -1 first, since its bits would read as white; the line rows, which are not tested for it,
// all store a colour.
QColor bgr(qint64 v)
{
    return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
}

// Stands in as a whole for a row without a family, size and weight included. Option53 is such a
// row and is expected in Tahoma 8.25, not bold. The window's own font is checked against the same
// values in window().
const Font windowFont{u"Tahoma"_s, 8.25, false};

// Runs the tool and waits for it to end, so each call reads the server's state at that moment. If
// it cannot be started the result is an empty string, which the callers see as the looked-for text
// being absent.
QString xprop(const QStringList &args)
{
    QProcess p;
    p.start(u"xprop"_s, args);
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// An X11 window manager runs (mutter's Xwayland), not the bare X server.
bool underWindowManager()
{
    // A window manager that follows the EWMH convention puts this property on the root window, and
    // xprop then prints a window id for it. The platform is tested first, so xprop is not run on
    // other platforms.
    return QGuiApplication::platformName() == u"xcb"_s &&
           xprop({u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s}).contains(u"window id"_s);
}

// `text` in code page 1256, as the stored captions count it; false where a character is outside
// it. Windows' own table: Qt for Windows has no ICU, and no encoder for it.
QByteArray toCp1256(const QString &text, bool &ok)
{
#ifdef Q_OS_WIN
    // On Windows wchar_t is 16 bits wide, like QString's units, so the text can be read in place
    // without a conversion.
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    BOOL lost = FALSE;
    // The first call has no buffer and returns the number of bytes needed; the second one fills
    // them in. The flag stops Windows from putting a similar-looking character in place of one
    // outside the code page, which would hide a wrong letter.
    const int n = WideCharToMultiByte(1256, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr,
                                      0, nullptr, &lost);
    QByteArray bytes(n, Qt::Uninitialized);
    WideCharToMultiByte(1256, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), bytes.data(), n,
                        nullptr, &lost);
    // For a length of 0 the Windows function returns 0, as it does when it fails, so an empty
    // caption is let through by its own condition. Rows without a caption depend on this.
    ok = !lost && (n > 0 || text.isEmpty());
    return bytes;
#else
    // The name is looked up at run time. Where Qt has no codec for it the encoder is invalid, and
    // ok comes out false rather than a wrong count being compared.
    QStringEncoder cp1256("windows-1256");
    // The encoding happens in the conversion to QByteArray, so the variable's type must stay
    // spelled out: hasError() below is meaningful only once that conversion has run.
    const QByteArray bytes = cp1256.encode(text);
    ok = cp1256.isValid() && !cp1256.hasError();
    return bytes;
#endif
}

} // namespace

// All tests work on one window, built once, and Qt Test runs them in the order they are declared.
// That order matters: controlsAsStored expects no lesson to be chosen, so it has to come before
// selectionGroups, which leaves lessons checked. Tests that turn the page go back to page 0 for
// the next one.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setupFontSubstitutions();
        m_window = std::make_unique<Waghf0>(m_services.services);
        m_window->show();
        // A failure here ends the whole run, since Qt Test does not go on to the other tests when
        // initTestCase fails. The exposed window is also what makes grabs, the native handle and
        // the clicks below meaningful.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_underWindowManager = underWindowManager();
        // Keyboard focus needs an active window: until then QApplication::focusWidget() is null.
        // That is why the two keyboard tests look at it before they decide to skip on Wayland.
        m_window->activateWindow();
        // Wayland: only the compositor activates a window, on the user's input.
        if (QGuiApplication::platformName() != u"wayland"_s)
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void window()
    {
        QWidget *w = m_window.get();
        QCOMPARE(w->windowTitle(), u"آموزش Nemlor"_s);
        QCOMPARE(w->size(), QSize(609, 519));
        // Equal limits are what makes the size fixed; together with the size above they pin both
        // to 609 by 519.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        // Wayland lets no client place its window. A window manager keeps its title bar on the
        // screen: a taller one than the stored place allows for moves the window down.
        if (m_underWindowManager && w->geometry().topLeft() != QPoint(3, 29)) {
            // In the moved case the left edge must still be the stored one, and the frame must
            // touch the top of the screen, so a window moved for another reason fails.
            QCOMPARE(w->geometry().x(), 3);
            QCOMPARE(w->frameGeometry().y(), 0);
        } else if (QGuiApplication::platformName() != u"wayland"_s) {
            // The place of the client area, not of the frame around it. It holds on a bare X
            // server, and also under a window manager that left the window where it asked to be.
            QCOMPARE(w->geometry().topLeft(), QPoint(3, 29));
        }
        // The window keeps its menu and its close button and offers neither minimize nor maximize.
        // windowManagerHints checks the same choice again as X11 is told of it.
        const Qt::WindowFlags f = w->windowFlags();
        QVERIFY(f & Qt::WindowSystemMenuHint);
        QVERIFY(f & Qt::WindowCloseButtonHint);
        QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->font().family(), u"Tahoma"_s);
        // The size is a fraction, so it is read with pointSizeF(); pointSize() would give a whole
        // number.
        QCOMPARE(w->font().pointSizeF(), 8.25);
        QVERIFY(!w->font().bold());
        QVERIFY(!w->windowIcon().isNull());
        QCOMPARE(w->layoutDirection(), Qt::LeftToRight);
        // Unlisted widgets are taken off first, so this counts the child widgets whose names are
        // in the table: 91 controls with tab indices 0 to 90, and 6 lines. A lost control lowers
        // the number and a second one of the same name raises it.
        QCOMPARE(w->findChildren<QWidget *>().size() - internalWidgets(), 97);
    }

    // Asked to maximize, as the title bar's button of Qt's own Wayland decorations asks: the
    // window comes back to its size (on Wayland after taking the compositor's for a moment, as
    // a compositor that gets another size ends the program).
    void maximizeIsRefused()
    {
        // The native window exists because initTestCase has shown the widget. The request is made
        // on it, below QWidget, which is the way a decoration's button takes.
        QWindow *handle = m_window->windowHandle();
        QVERIFY(handle);
        handle->setWindowStates(Qt::WindowMaximized);
        // A wait about time: long enough for an answer of the window system, which may or may
        // not come, and the next frame.
        QTest::qWait(500);
        // Retried, because the state may be given back later than the wait above. Only the
        // maximized bit is looked at, so other state bits do not matter.
        QTRY_VERIFY(!(handle->windowStates() & Qt::WindowMaximized));
        QCOMPARE(m_window->size(), QSize(609, 519));
        m_window->update();
        QTest::qWait(200); // a wait about time: the size holds, painted again
        QCOMPARE(m_window->size(), QSize(609, 519));
    }

    // What the window manager is told: no taskbar button, a fixed size, no minimize or
    // maximize, the place given by the client area. Under a window manager (mutter's
    // Xwayland), what it made of that once the window is managed: it rewrites the state then.
    void windowManagerHints()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("X11 only");
        // On xcb winId() is the X window's own id, which xprop accepts in decimal.
        const QStringList window{u"-id"_s, QString::number(m_window->winId())};
        if (m_underWindowManager)
            QTRY_VERIFY(xprop(window).contains(u"window state: Normal"_s));
        // Read once, after the wait for the managed state, so that all the checks below look at
        // the same set of properties.
        const QString hints = xprop(window);
        QVERIFY2(hints.contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s), qPrintable(hints));
        // A transient window (a dialog of no window) is one the window manager shows on the
        // taskbar, or warns of.
        QVERIFY2(!hints.contains(u"WM_TRANSIENT_FOR"_s), qPrintable(hints));
        QVERIFY(hints.contains(u"program specified minimum size: 609 by 519"_s));
        QVERIFY(hints.contains(u"program specified maximum size: 609 by 519"_s));
        // Static gravity makes the requested position that of the client area, whatever the size
        // of the title bar. The place 3, 29 checked in window() relies on it.
        QVERIFY(hints.contains(u"window gravity: Static"_s));
        // The property's first three numbers are the flags, the functions and the decorations, in
        // that order. The flags are captured only to step over them.
        const QRegularExpression motif(
            u"_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = (\\w+), (\\w+), (\\w+)"_s);
        const QRegularExpressionMatch m = motif.match(hints);
        QVERIFY(m.hasMatch());
        // Base 16 accepts the 0x that xprop prints. Functions of 0x24, for example, pass: 0x20 is
        // set and 0x18 is not. Text that is not a number gives 0 and fails at the close bit.
        const uint functions = m.captured(2).toUInt(nullptr, 16);
        const uint decorations = m.captured(3).toUInt(nullptr, 16);
        QVERIFY(functions & 0x20);                 // close
        QCOMPARE(functions & (0x08 | 0x10), 0u);   // minimize, maximize
        QVERIFY(decorations & 0x10);               // system menu
        QCOMPARE(decorations & (0x20 | 0x40), 0u); // minimize and maximize buttons
    }

    // Each data row carries just an index into the table, so nothing is typed a third time, and
    // the control's name becomes the tag in the test's output. optionCaptionsShowWhole takes the
    // same rows from here.
    void controlsAsStored_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(controls)); ++i)
            QTest::newRow(controls[i].name) << i;
    }

    void controlsAsStored()
    {
        QFETCH(int, row);
        const Control &c = controls[row];
        // The search goes through all levels of the window, so finding a control says nothing
        // about its place. The parent check below does: it fails for a control that sits in the
        // wrong frame.
        QWidget *w = m_window->findChild<QWidget *>(objectNameOf(c.name));
        QVERIFY2(w, c.name);
        QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(c.container));

        // A line has no caption, font or background, and its row holds end points where the others
        // hold a rectangle, so it must leave before the checks that would divide them by 15.
        if (c.kind == Kind::Line) {
            auto *line = qobject_cast<LineControl *>(w);
            QVERIFY(line);
            QCOMPARE(QList<int>({line->x1(), line->y1(), line->x2(), line->y2()}),
                     QList<int>({c.geometry[0], c.geometry[1], c.geometry[2], c.geometry[3]}));
            QCOMPARE(line->property("borderColor").value<QColor>(), bgr(c.fore));
            QCOMPARE(line->borderWidth(), c.lineWidth);
            return;
        }
        QCOMPARE(w->geometry(), QRect(c.geometry[0] / 15, c.geometry[1] / 15, c.geometry[2] / 15,
                                      c.geometry[3] / 15));

        // Filled by the first cast that fits; radio buttons and push buttons both go through
        // QAbstractButton. A control of another sort leaves it empty, which is what its row says
        // too.
        QString caption;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            caption = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            caption = l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            caption = g->title();
        else if (c.kind == Kind::XPFrame)
            caption = w->property("caption").toString();
        QCOMPARE(caption, c.caption);
        bool encoded = false;
        const QByteArray bytes = toCp1256(caption, encoded);
        QVERIFY2(encoded, "caption has a character outside code page 1256");
        // By now the caption equals the typed one, so this tests the typing itself: a letter
        // dropped alike in the window and in the table still changes the count. Option51's caption
        // gives 5 + 1 + 3 + 1 + 2 + 1 + 4 = 17.
        QCOMPARE(int(bytes.size()), c.chars);

        if (c.kind == Kind::Option || c.kind == Kind::Label) {
            // The choice is all or nothing: size and weight come from the same Font as the family,
            // never from a mixture of the two.
            const Font expected = c.font.family.isEmpty() ? windowFont : c.font;
            QCOMPARE(w->font().family(), expected.family);
            QCOMPARE(w->font().pointSizeF(), expected.points);
            QCOMPARE(w->font().bold(), expected.bold);
            // The table has no columns for these, as no control is expected to use them.
            QCOMPARE(w->font().italic() || w->font().underline() || w->font().strikeOut(), false);
            // The application's palette for this class of widget, which is what a control shows if
            // nobody has set a colour. Label2 and Option14 are checked against it.
            const QPalette defaults = QApplication::palette(w);
            QCOMPARE(w->palette().color(QPalette::WindowText),
                     c.fore < 0 ? defaults.color(QPalette::WindowText) : bgr(c.fore));
            // The colour counts only if the control paints it, hence the auto-fill check first.
            // backgroundRole() then names the palette entry this control paints with, so the test
            // need not know which one that is.
            if (c.back >= 0) {
                QVERIFY(w->autoFillBackground());
                QCOMPARE(w->palette().color(w->backgroundRole()), bgr(c.back));
            }
        }
        if (c.kind == Kind::Option) {
            auto *b = qobject_cast<QRadioButton *>(w);
            QVERIFY(b);
            // Right to left puts the round indicator at the right end of the button.
            // selectionGroups aims its clicks there.
            QCOMPARE(b->layoutDirection(), Qt::RightToLeft);
            QVERIFY(!b->isChecked());
            QVERIFY(b->isEnabled());
        }
        if (c.kind == Kind::Command) {
            // The whole font is compared, because push buttons are expected to take over the
            // window's font unchanged; their rows leave the font empty.
            QCOMPARE(w->font(), m_window->font());
            QCOMPARE(w->layoutDirection(), Qt::LeftToRight);
        }
        if (c.kind == Kind::XPFrame) {
            auto *f = qobject_cast<XPFrame *>(w);
            QCOMPARE(f->property("style").toInt(), 2);
            QCOMPARE(f->captionFont().family(), c.font.family);
            QCOMPARE(f->captionFont().pointSizeF(), c.font.points);
            QCOMPARE(f->captionFont().bold(), c.font.bold);
            // Read through the frame's own accessor, which has an answer in both cases. XPFrame2
            // stores 0x00FFFFC0 and must give 192, 255, 255; the other two store nothing and must
            // give the button colour.
            QCOMPARE(f->effectiveBackColor(),
                     c.back < 0 ? QApplication::palette(f).color(QPalette::Button) : bgr(c.back));
            // The caption font is the frame's own: the controls inside keep the window font.
            QCOMPARE(f->font(), m_window->font());
        }
    }

    // A lesson's caption is read whole in its stored width, in the faces that stand in for the
    // stored ones: a caption longer than its button is cut at its left end.
    void optionCaptionsShowWhole_data() { controlsAsStored_data(); }

    void optionCaptionsShowWhole()
    {
        QFETCH(int, row);
        const Control &c = controls[row];
        // The data function hands over every row of the table, so the ones that are not options
        // are skipped here.
        if (c.kind != Kind::Option)
            QSKIP("not a lesson's button");
        auto *b = m_window->findChild<QRadioButton *>(objectNameOf(c.name));
        QVERIFY(b);
        // Where the style draws the text, as the button paints it.
        QStyleOptionButton option;
        // Takes over the button's rectangle, direction, state and font metrics. Without the
        // direction the style would place the indicator, and so the room for the text, on the
        // wrong side.
        option.initFrom(b);
        option.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, b);
        // The advance width counts blanks at either end, so a caption such as Option19's needs
        // room for its trailing blank too. A caption exactly as wide as the room passes.
        const int needed = b->fontMetrics().horizontalAdvance(b->text());
        QVERIFY2(
            needed <= room.width(),
            qPrintable(u"%1 needs %2 px, has %3"_s.arg(b->text()).arg(needed).arg(room.width())));
    }

    // Every control carries its tab index; Tab walks the ones that take focus in that order.
    void focusChainFollowsTabIndices()
    {
        // weston's headless backend has no keyboard: no widget of the window gets the focus.
        if (QGuiApplication::platformName() == u"wayland"_s && !QApplication::focusWidget())
            QSKIP("no keyboard on the headless compositor");
        QList<int> stored, expected;
        // Keyed by the widget that really receives the focus, which is not always the named
        // control: the walk below expects the tab bar to answer for XTab1, index 0. Controls that
        // refuse focus are left out here, though their stored index is still compared.
        QHash<QWidget *, int> tabOf;
        for (const Control &c : controls) {
            if (c.tab < 0)
                continue;
            QWidget *w = m_window->findChild<QWidget *>(objectNameOf(c.name));
            // A control without the property reads as 0, which differs from each expected index
            // but that of XTab1.
            stored << w->property("tabIndex").toInt();
            expected << c.tab;
            QWidget *target = w->focusProxy() ? w->focusProxy() : w;
            if (target->focusPolicy() != Qt::NoFocus)
                tabOf.insert(target, c.tab);
        }
        QCOMPARE(stored, expected);
        // Keeps the walk from passing on too few controls. The 68 lessons, the 4 folder buttons
        // and the tab strip already make 73.
        QVERIFY(tabOf.size() > 70);

        QList<int> seen;
        QWidget *w = m_window->tabStrip()->tabBar();
        // The focus chain is a ring, so the walk ends where it began; a do-while is needed because
        // start and end are the same widget. Hidden pages belong to the chain too, and widgets
        // outside the map are stepped over.
        do {
            if (tabOf.contains(w))
                seen << tabOf.value(w);
            w = w->nextInFocusChain();
        } while (w != m_window->tabStrip()->tabBar());
        QList<int> sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        // Three checks together: the indices rise along the chain, no control that takes focus is
        // missing from it, and the walk starts at index 0.
        QCOMPARE(seen, sorted);
        QCOMPARE(seen.size(), tabOf.size());
        QCOMPARE(seen.first(), 0);

        // Real Tab presses follow it too: from the tabs to page 3's folder button and into its
        // lessons. (Tab passes over hidden controls, and a selection group is one stop.)
        m_window->tabStrip()->setCurrentPage(3);
        m_window->tabStrip()->tabBar()->setFocus();
        for (int i = 1; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // A focus widget that is not in the map gives -1, which matches no entry of seen.
            QCOMPARE(tabOf.value(QApplication::focusWidget(), -1), seen.at(i));
        }
        m_window->tabStrip()->setCurrentPage(0);
    }

    void pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("lessons");
        // The page order is free, but the row for page 0 comes last, so the next test finds the
        // window there. The rectangle is the table's in pixels: 120, 840, 8895 and 3735 twips over
        // 15 are 8, 56, 593 and 249. The last column counts only the lessons inside the frame.
        QTest::newRow("page 2 first") << 2 << u"XPFrame3"_s << QRect(8, 56, 593, 249) << 7;
        QTest::newRow("page 1") << 1 << u"XPFrame1"_s << QRect(8, 32, 593, 289) << 17;
        QTest::newRow("page 3") << 3 << u"XPFrame2"_s << QRect(8, 56, 593, 249) << 18;
        QTest::newRow("page 0") << 0 << u"Frame1"_s << QRect(8, 32, 593, 273) << 22;
    }

    void pages()
    {
        QFETCH(int, page);
        QFETCH(QString, frame);
        QFETCH(QRect, geometry);
        QFETCH(int, lessons);
        TabStrip *strip = m_window->tabStrip();
        QTabBar *bar = strip->tabBar();
        // Goes through a click on the tab rather than setCurrentPage(), so the bar's handling of
        // the mouse is tested as well.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        QCOMPARE(strip->currentPage(), page);
        // In page order, which is not the order of the names: XPFrame3 is page 2 and XPFrame2 is
        // page 3. Exactly one of them may be visible at a time.
        const QStringList frames{u"Frame1"_s, u"XPFrame1"_s, u"XPFrame3"_s, u"XPFrame2"_s};
        for (const QString &f : frames)
            QCOMPARE(strip->findChild<QWidget *>(f)->isVisible(), f == frame);
        QWidget *shown = strip->findChild<QWidget *>(frame);
        QCOMPARE(shown->geometry(), geometry);
        int visibleLessons = 0;
        // isVisible() is false for a button whose frame is hidden, so the count covers the current
        // page and the window itself: 7 + 4 = 11 on page 2, 22 + 4 = 26 on page 0.
        for (QRadioButton *b : m_window->findChildren<QRadioButton *>())
            visibleLessons += b->isVisible();
        QCOMPARE(visibleLessons, lessons + 4); // the window's own four stay in view
        for (const char *always : {"Label1", "Label8", "WindowsMediaPlayer1", "AniGIF1_3"})
            QVERIFY(m_window->findChild<QWidget *>(QLatin1String(always))->isVisible());
        // tabFont() is asked by state, current or not, and not by tab number. With one current tab
        // among several, the loop tries both answers.
        for (int i = 0; i < bar->count(); ++i)
            QCOMPARE(strip->tabFont(i == page).bold(), i == page);
        QCOMPARE(strip->tabFont(true).pointSizeF(), 8.25);
        QCOMPARE(strip->tabFont(false).pointSizeF(), 8.25);
        // The highest of the page frames start at 32 (480 twips), so a taller tab would reach into
        // them.
        QVERIFY(bar->tabRect(page).bottom() < 32);

        // The current tab again changes nothing. The pictures hold their frames meanwhile: on a
        // loaded machine one of them may move on between the two grabs.
        const QList<AniGif *> pictures = m_window->findChildren<AniGif *>();
        // Has to come before the first grab and last until the second: the images are compared
        // whole, and a single changed frame would make them differ. The playing is turned on again
        // after the comparison.
        for (AniGif *p : pictures)
            p->setAutoPlay(false);
        const QImage before = m_window->grab().toImage();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        QCOMPARE(strip->currentPage(), page);
        QCOMPARE(m_window->grab().toImage(), before);
        for (AniGif *p : pictures)
            p->setAutoPlay(true);
        keepScreenshot(before, QStringLiteral("window-page-%1.png").arg(page));
    }

    void pagesFromTheKeyboard()
    {
        // weston's headless backend has no keyboard: no widget of the window gets the focus.
        if (QGuiApplication::platformName() == u"wayland"_s && !QApplication::focusWidget())
            QSKIP("no keyboard on the headless compositor");
        TabStrip *strip = m_window->tabStrip();
        strip->setCurrentPage(0);
        strip->tabBar()->setFocus();
        QCOMPARE(strip->currentPage(), 0);
        QTest::keyClick(strip->tabBar(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(strip->currentPage(), 1);
        // The key goes to a lesson inside the page, not to the tabs, so the strip must also act on
        // keys pressed while one of its controls has the focus. Option3 is on page 1, which is the
        // page in view at this moment.
        QTest::keyClick(m_window->findChild<QWidget *>(u"Option3"_s), Qt::Key_PageDown,
                        Qt::ControlModifier);
        QCOMPARE(strip->currentPage(), 2);
        // One step back from page 2. The whole run is 0, 1, 2, 1, so both directions are seen.
        QTest::keyClick(strip->tabBar(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(strip->currentPage(), 1);
        strip->setCurrentPage(0);
    }

    // One selection a group: the window's four and each page's frame.
    void selectionGroups()
    {
        TabStrip *strip = m_window->tabStrip();
        // Selects a lesson the way a user does, which needs its page in view first; -1 is for the
        // window's own four, which show on each page. It returns the button so that its state can
        // be looked at again later.
        auto pick = [&](const char *name, int page) {
            if (page >= 0)
                strip->setCurrentPage(page);
            auto *b = m_window->findChild<QRadioButton *>(QLatin1String(name));
            // Six pixels from the right edge falls on the indicator of a right-to-left button. A
            // radio button reacts only on its indicator and text, so the middle of a wide button
            // with a short caption could miss.
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 6, b->height() / 2));
            return b;
        };
        QRadioButton *first = pick("Option3", 1);
        QVERIFY(first->isChecked());
        // One lesson for each of the five groups. The elements of a braced list are evaluated from
        // left to right, so the clicks come in the order written, all after the one on Option3,
        // and none of them may have undone it.
        QRadioButton *chosen[] = {pick("Option94", -1), pick("Option7", 0), first,
                                  pick("Option15", 2), pick("Option12", 3)};
        strip->setCurrentPage(1);
        for (QRadioButton *b : chosen)
            QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
        int checked = 0;
        for (QRadioButton *b : m_window->findChildren<QRadioButton *>())
            checked += b->isChecked();
        // Counted over all pages, since a hidden button keeps its state. A sixth would mean that a
        // group let two lessons be chosen at once.
        QCOMPARE(checked, 5);
        // A second lesson in page 1's group must release the first one and leave page 3's choice
        // alone.
        QRadioButton *second = pick("Option42", 1);
        QVERIFY(second->isChecked());
        QVERIFY(!first->isChecked());
        QVERIFY(chosen[4]->isChecked());
        strip->setCurrentPage(0);
    }

private:
    // Widgets that a control builds inside itself (the tab bar, the player's own controls).
    int internalWidgets() const
    {
        // Counts the widgets, at any depth, whose object name matches no row, unnamed ones
        // included. window() subtracts the result, so a change in how a control is built inside
        // does not disturb its total.
        int n = 0;
        for (QWidget *w : m_window->findChildren<QWidget *>()) {
            bool listed = false;
            for (const Control &c : controls)
                listed = listed || w->objectName() == objectNameOf(c.name);
            n += !listed;
        }
        return n;
    }

    // Declared before the window, which is built from these services: members are destroyed in
    // reverse order, so the services outlive it.
    TestServices m_services;
    std::unique_ptr<Waghf0> m_window;
    // Found out once in initTestCase. It relaxes the position check in window() and makes
    // windowManagerHints wait for the managed state.
    bool m_underWindowManager = false; // mutter's Xwayland, not the bare X server
};

// The generated main creates the application object before the test object, so the members above
// are constructed with it already in place.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
