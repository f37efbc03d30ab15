#pragma once
// The language of the program's texts: Simplified Chinese. Qt's own texts
// (the standard buttons of message boxes and dialogs, the headings of the
// command line's help, the context menus of text fields, …) are translated
// into it from Qt's translation catalogs ("qtbase", and "qt" for what older
// catalogs hold) in Qt's translations folder (Debian: qttranslations5-l10n),
// whatever language the system is set to: the rest of the program speaks
// Chinese only.

#include <QString>

class ProgramLanguage
{
public:
    // "zh_CN".
    static QString localeName();
    // Installs Qt's translations on the application object (needed first;
    // the translators are its children). Once per application object;
    // later calls do nothing. Whether Qt's "qtbase" catalog was found.
    static bool install();
};
