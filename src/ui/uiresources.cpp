#include "uiresources.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

struct Substitute
{
    const char *family;
    const char *const *replacements;
};

// Fonts of the fonts-noto-cjk package first, then other common CJK fonts.
const char *const SansReplacements[] = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                                        "Droid Sans Fallback", nullptr};
// The log view uses a Song face with half-width Latin letters: a monospaced
// CJK font matches it best.
const char *const SongReplacements[] = {"Noto Sans Mono CJK SC", "Noto Serif CJK SC", "AR PL UMing CN",
                                        "Noto Sans CJK SC", nullptr};

const Substitute Substitutes[] = {
    {"微软雅黑", SansReplacements},
    {"Microsoft YaHei", SansReplacements},
    {"宋体", SongReplacements},
    {"SimSun", SongReplacements},
};

void installFontSubstitutes()
{
    const QFontDatabase fonts;
    for (const Substitute &substitute : Substitutes) {
        const QString family = QString::fromUtf8(substitute.family);
        if (fonts.hasFamily(family))
            continue; // the real font is there
        QStringList replacements;
        for (const char *const *name = substitute.replacements; *name; ++name)
            replacements << QString::fromUtf8(*name);
        QFont::insertSubstitutions(family, replacements);
    }
}

} // namespace

// Q_INIT_RESOURCE may not be used inside a namespace.
static void registerPictures()
{
    Q_INIT_RESOURCE(melodrop);
    Q_INIT_RESOURCE(melodrop_rendered);
}

void initUiResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerPictures();
    installFontSubstitutes();
}
