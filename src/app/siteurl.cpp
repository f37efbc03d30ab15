/*
 * Picks the host afresh at each call: the run's own host first, then a configured one that passes
 * validation, else the built-in default, which also serves while no Cfg exists.
 */
#include "siteurl.h"

#include "cfg.h"

QString siteHost()
{
    if (const Cfg *cfg = Cfg::instance()) {
        if (!cfg->runSiteHost().isEmpty())
            return cfg->runSiteHost();
        if (CfgMain::isValidSiteHost(cfg->main.SiteHost))
            return cfg->main.SiteHost;
    }
    return QLatin1String(CfgMain::DefaultSiteHost);
}

QString siteHttpUrl(const QString &pathAndQuery)
{
    return QLatin1String("http://") + siteHost() + pathAndQuery;
}

QString siteHttpsUrl(const QString &pathAndQuery)
{
    return QLatin1String("https://") + siteHost() + pathAndQuery;
}
