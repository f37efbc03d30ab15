#pragma once
// Every address on the music site is built here, from the "SiteHost"
// setting (or the host of this run, see Cfg::setRunSiteHost), one function
// per scheme. pathAndQuery starts with "/".

#include <QString>

QString siteHost();
QString siteHttpUrl(const QString &pathAndQuery);
QString siteHttpsUrl(const QString &pathAndQuery);
