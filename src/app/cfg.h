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

    // Start folder of the save-folder picker, written back as loaded.
    QString LastPath;
    CfgMain main;

private:
    static Cfg *s_instance;
};
