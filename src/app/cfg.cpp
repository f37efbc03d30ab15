/*
 * Holds the process-wide settings object and moves its values between memory and one JSON file.
 * load() fills LastPath and main from the file, and save() builds the document anew from them, so
 * unknown keys in an old file are not carried over.
 */
#include "cfg.h"

#include "appconst.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

Cfg *Cfg::s_instance = nullptr;

Cfg::Cfg()
{
    if (!s_instance)
        s_instance = this;
}

Cfg::~Cfg()
{
    // A second object never took the pointer over, so its end must not clear it.
    if (s_instance == this)
        s_instance = nullptr;
}

Cfg *Cfg::instance()
{
    return s_instance;
}

QString Cfg::filePath()
{
    return appFilePath(QLatin1String(AppConst::SettingsFile));
}

void Cfg::setRunSiteHost(const QString &host)
{
    m_runSiteHost = CfgMain::isValidSiteHost(host) ? host : QString();
}

int Cfg::load()
{
    const QString path = filePath();
    QDir().mkpath(dirOfPath(path));

    QByteArray content;
    QFile file(path);
    // A file that cannot be opened leaves content empty; that parses to an empty object, and every
    // lookup below then falls back.
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();

    const QJsonObject root = QJsonDocument::fromJson(content).object();
    const QJsonValue lastPath = root.value(QLatin1String("LastPath"));
    LastPath = lastPath.isString() ? lastPath.toString() : QString();
    main.load(root.value(QLatin1String("main")).toObject());
    return 0;
}

int Cfg::save()
{
    const QString path = filePath();
    QDir().mkpath(dirOfPath(path));

    QJsonObject root;
    root.insert(QStringLiteral("LastPath"), LastPath);
    root.insert(QStringLiteral("main"), main.save());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // The bytes go to a temporary file, which replaces the old one only in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return -1;
    }
    return file.commit() ? 0 : -1;
}
