/*
 * Loads Qt's Chinese catalogs into the application object. install() records its result as a
 * property on that object, so the search runs once for it and later calls return the recorded
 * answer. Without an application object nothing is recorded, and a later call can still succeed.
 */
#include "programlanguage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

const char InstalledMark[] = "melodrop-qt-translations";

} // namespace

QString ProgramLanguage::localeName()
{
    return QStringLiteral("zh_CN");
}

bool ProgramLanguage::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    // A stored false is valid too, so a failed search is not repeated.
    if (application->property(InstalledMark).isValid())
        return application->property(InstalledMark).toBool();
    const QLocale locale(localeName());
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    bool found = false;
    // A translator installed later is asked first: "qtbase" before "qt".
    for (const char *catalog : {"qt", "qtbase"}) {
        auto *translator = new QTranslator(application);
        if (translator->load(locale, QLatin1String(catalog), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            // Only "qtbase" counts: with "qt" alone the translator stays installed, yet the result
            // is false and the warning appears.
            found = found || qstrcmp(catalog, "qtbase") == 0;
        } else {
            delete translator;
        }
    }
    if (!found)
        qWarning().noquote() << QStringLiteral("没有找到 Qt 的中文翻译（%1 中的 qtbase_%2.qm）：Qt 自己的文字将是英文。")
                                    .arg(folder, localeName());
    application->setProperty(InstalledMark, found);
    return found;
}
