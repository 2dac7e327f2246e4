/*
 * Maps the names of toolbar actions and windows to pictures from the compiled-in icon resource. A
 * name is upper-cased and looked up in Names, which gives a position; several aliases share one
 * position. The constructor loads each Pictures entry into m_pictures at its position, so a name
 * finds a picture only when its position also appears in Pictures; every other position, including
 * 0, holds a null QIcon. AppIcons keeps one shared instance, and initToolbar and InitForm apply
 * its icons to widgets.
 */
#include "ui/IconManager.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

#include <string_view>

#include "foundation/vb/Text.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so the icons resource is registered from this
// file-level function before any ":/icons/" path is read.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace ui {
namespace {

// A table entry: a name and the position it stands for; positions run from 1 to PositionCount,
// which sizes m_pictures.
struct IconName
{
    std::string_view name;
    int16_t position;
};

// Names in position order; the first equal name wins.
constexpr IconName Names[] = {
    {"FIRST", 1},
    {"PREV", 2},
    {"NEXT", 3},
    {"LAST", 4},
    {"ADDNEW", 5},
    {"DEL", 6},
    {"CUT", 7},
    {"COPY", 8},
    {"COPYBLOCK", 8},
    {"NEWDEF", 8},
    {"PASTE", 9},
    {"PRINTPREVIEW", 10},
    {"OPEN", 11},
    {"LOAD", 11},
    {"NEW", 12},
    {"PRINT", 13},
    {"PRINTTRANS", 13},
    {"PRINTPAGE", 13},
    {"PRINTLO", 13},
    {"SAVE", 14},
    {"FIND", 15},
    {"LAUNCHBROWSER", 15},
    {"CENTER", 16},
    {"JUSTIFY", 17},
    {"LEFT", 18},
    {"RIGHT", 19},
    {"BOLD", 20},
    {"ITALIC", 21},
    {"UNDERLINE", 22},
    {"ROTATE", 23},
    {"ROTATETEXT", 23},
    {"MAIL", 24},
    {"EMAIL", 24},
    {"PAGE", 25},
    {"REFRESH", 26},
    {"ERASE", 27},
    {"EDITVARNUM", 27},
    {"UNMARK", 27},
    {"EXIT", 28},
    {"CLOSE", 28},
    {"BOOK_EDIT", 29},
    {"BOOK", 30},
    {"WIZARD", 31},
    {"UNMERGE", 32},
    {"UNMERGECELLS", 32},
    {"MERGE", 33},
    {"MERGECELLS", 33},
    {"CLEARCONTENTS", 34},
    {"CLEARALL", 35},
    {"DATE", 36},
    {"LOCDATES", 36},
    {"REPORTDATES", 37},
    {"INSERT", 38},
    {"INSVAR", 38},
    {"ACCEPT", 39},
    {"OK", 39},
    {"CANCEL", 40},
    {"ADD", 41},
    {"TICK", 42},
    {"CHECK", 42},
    {"STOP", 43},
    {"HELP", 44},
    {"DELETE", 45},
    {"EXCLAMATION", 46},
    {"ERROR", 47},
    {"VIEW", 48},
    {"COLOR", 49},
    {"COLORS", 49},
    {"REDO", 50},
    {"REPEAT", 50},
    {"UNDO", 51},
    {"EXCEL", 52},
    {"EXPORTTRANS", 52},
    {"EXPORTALL", 52},
    {"ATTACH", 53},
    {"NPDES", 54},
    {"DAILYDETAIL", 55},
    {"DAILY", 56},
    {"LOCVAR", 56},
    {"LOCATEVARIABLE", 56},
    {"REPORT", 57},
    {"MONTHLY", 58},
    {"SAVEANSWERS", 59},
    {"LOADANSWERS", 60},
    {"SPELLCHECK", 61},
    {"ZOOMIN", 62},
    {"ZOOMOUT", 63},
    {"EXPORT", 64},
    {"SHAPE", 65},
    {"PRINTALL", 66},
    {"PRINTLIST", 66},
    {"HOME", 67},
    {"BACK", 68},
    {"FORWARD", 69},
    {"GENBROWSER", 69},
    {"HOURLY", 70},
    {"LOCATEHOURLY", 70},
    {"SIGMA", 71},
    {"BRIEFCASE", 72},
    {"BARCHART", 73},
    {"GRAPH", 73},
    {"ZIP", 74},
    {"ACROBAT", 75},
    {"PDF", 75},
    {"ZIPPAGE", 76},
    {"HTML", 77},
    {"CONNECT", 78},
    {"DISCONNECT", 79},
    {"DBBACKUP", 80},
    {"DISKMULTIPLE", 81},
    {"SAVEALL", 81},
    {"KEYBOARD", 82},
    {"ENTRYPOINT", 82},
    {"LOCK", 83},
    {"PROTECT", 83},
    {"UNLOCK", 84},
    {"UNPROTECT", 84},
    {"DEFAULT", 85},
    {"BORDER", 86},
    {"INCREASEDECIMAL", 87},
    {"DECREASEDECIMAL", 88},
    {"ACTIVE", 89},
    {"INACTIVE", 90},
    {"ALLRECORDS", 91},
    {"SETUP", 92},
    {"SETTINGS", 92},
    {"SIZE", 92},
    {"CLOCK", 93},
    {"CLOCK_RED", 94},
    {"HISTORY", 94},
    {"TIME", 95},
    {"SORT", 96},
    {"FILTER", 97},
    {"INFO", 98},
    {"INFORMATION", 98},
    {"LIGHTBULB_ON", 99},
    {"LIGHTBULB_OFF", 100},
    {"MULTI", 100},
    {"PLUS", 101},
    {"MINUS", 102},
    {"MULTIPLY", 103},
    {"DIVIDE", 104},
    {"OPENPAREN", 105},
    {"CLOSEPAREN", 106},
    {"SELECTVAR", 107},
    {"BROWSE", 107},
    {"ORDER", 108},
    {"INSCOL", 109},
    {"EDIT", 110},
    {"RECEIVE", 111},
    {"LCCLOSE", 112},
    {"SKIP", 113},
    {"CREATE", 114},
    {"RUN", 115},
    {"PRINTVIEW", 116},
    {"OVERDUE", 117},
    {"RECEIVED", 118},
    {"ANALYZED", 119},
    {"LCDEL", 120},
    {"FILTERON", 121},
    {"NEWBOTTLE", 122},
    {"NEWSAMPLE", 123},
    {"READINITIALS", 124},
    {"READFINALS", 125},
    {"MARK", 126},
    {"UP", 127},
    {"DOWN", 128},
    {"ADDONE", 129},
    {"ADDALL", 130},
    {"REMOVEONE", 131},
    {"REMOVEALL", 132},
    {"EXCLUDE", 133},
    {"ADVANCED", 133},
    {"INCLUDE", 134},
    {"KDRAV", 135},
};

// The pictures drawn for this program, by the key that names them; other positions have none.
constexpr IconName Pictures[] = {
    {"wizard", 31}, {"selectvar", 107}, {"setup", 92}, {"help", 44},     {"kdrav", 135},     {"exit", 28},
    {"check", 42},  {"save", 14},       {"cancel", 40}, {"ok", 39},      {"addall", 130},    {"removeall", 132},
    {"add", 41},    {"stop", 43},       {"refresh", 26}, {"order", 108}, {"connect", 78},
};

} // namespace

IconManager::IconManager()
{
    initIconResources();
    // Positions missing from Pictures keep a default-constructed, null QIcon; "ok" fills position
    // 39, so both "OK" and its alias "ACCEPT" get that picture, while "FIRST" (1) gets none.
    for (const IconName& picture : Pictures) {
        const QString file = QString::fromUtf8(picture.name.data(), static_cast<qsizetype>(picture.name.size()));
        // The key is the file's base name: "save" loads ":/icons/save.png" into position 14.
        m_pictures[picture.position] = QIcon(":/icons/" + file + ".png");
    }
}

int16_t IconManager::GetIconIndex(const std::string& name)
{
    // Upper-casing makes the lookup case-insensitive against the upper-case table; the linear
    // search returns the first match, e.g. "ok" becomes "OK" and gives 39.
    const std::string upper = vb::UCase(name);
    for (const IconName& entry : Names) {
        if (entry.name == upper) {
            return entry.position;
        }
    }
    // 0 marks an unknown or empty name; it is no table position, so its slot in m_pictures stays
    // null.
    return 0;
}

QIcon IconManager::icon(const std::string& name) const
{
    // The index is 0 or a Names position, at most PositionCount, so it stays inside m_pictures.
    return m_pictures[GetIconIndex(name)];
}

void IconManager::initToolbar(QToolBar* myToolBar) const
{
    for (QAction* action : myToolBar->actions()) {
        if (!action->isSeparator()) {
            // An action whose objectName matches no Names entry gets a null icon.
            action->setIcon(icon(action->objectName().toStdString()));
            // Toolbar buttons take no focus by default: Tab must reach them too.
            if (QWidget* button = myToolBar->widgetForAction(action)) {
                // Reached only when widgetForAction found a button for the action; otherwise the
                // action gets its icon but no focus change.
                button->setFocusPolicy(Qt::TabFocus);
            }
        }
    }
}

void IconManager::InitForm(QWidget* myForm, const std::string& iconName) const
{
    // An unknown iconName sets a null icon, which leaves the window without one of its own.
    myForm->setWindowIcon(icon(iconName));
}

IconManager& AppIcons()
{
    // A function-local static: the first call builds it, registering the resource and loading the
    // pictures, and every later caller shares it.
    static IconManager manager;
    return manager;
}

} // namespace ui
