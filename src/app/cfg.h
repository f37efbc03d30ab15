#pragma once
// The program's settings, loaded from and saved to the JSON file
// "profile/Melodrop.cfg" beside the executable. One instance exists while
// the program runs; everything reads and changes it through Cfg::instance().

#include "cfgmain.h"

#include <QString>

class Cfg
{
public:
    // Sets every value to its default; becomes the process-wide instance
    // when there is none yet.
    Cfg();
    ~Cfg();

    Cfg(const Cfg &) = delete;
    Cfg &operator=(const Cfg &) = delete;

    // The process-wide instance, or null.
    static Cfg *instance();
    // Full path of the settings file.
    static QString filePath();

    // Reads the settings file; a missing or malformed file gives the
    // defaults. Returns 0.
    int load();
    // Writes the settings file atomically: 0 on success, -1 when it could not
    // be written (the old file is then left as it was).
    int save();

    // A site host for this run only (the demo's local site): while one is
    // set, the site's addresses are built on it instead of main.SiteHost, and
    // save() never writes it, so the settings file keeps the user's own host.
    // Anything that is not a valid host clears it.
    void setRunSiteHost(const QString &host);
    QString runSiteHost() const { return m_runSiteHost; }

    // Start folder of the save-folder picker, written back as loaded.
    QString LastPath;
    CfgMain main;

private:
    static Cfg *s_instance;
    QString m_runSiteHost;
};
