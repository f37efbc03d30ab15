// Settings file bytes: loaded, saved and loaded again. The file is the real
// one of this program, beside the fuzzing executable.

#include "cfg.h"
#include "fuzzcheck.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>

namespace {

// Writes the input as the settings file, loads it into one Cfg, saves that and loads the result
// into a second. Both must hold corrected values, and the second must match the first field by
// field. The save folder is compared through effectiveSavePath(), so the two count as equal when
// they lead to the same folder. Each run overwrites the one settings file, so runs sharing an
// executable folder must not overlap.
bool sameValues(const CfgMain &a, const CfgMain &b)
{
    return a.effectiveSavePath() == b.effectiveSavePath() && a.ActionInterval == b.ActionInterval
        && a.SimulateClickInterval == b.SimulateClickInterval && a.SimulateClickMax == b.SimulateClickMax
        && a.ShowDownTask == b.ShowDownTask && a.ShowDownTips == b.ShowDownTips
        && a.AddDuplicateTask == b.AddDuplicateTask && a.FinishedPowerOff == b.FinishedPowerOff
        && a.DownExistFile == b.DownExistFile && a.MaxTask == b.MaxTask && a.Frameless == b.Frameless
        && a.AudioRate == b.AudioRate && a.SiteHost == b.SiteHost;
}

void checkCorrected(const Cfg &cfg)
{
    const CfgMain &m = cfg.main;
    FUZZ_CHECK(m.ActionInterval > 0 && m.SimulateClickInterval > 0 && m.SimulateClickMax > 0, "limits corrected");
    FUZZ_CHECK(m.FinishedPowerOff == 0, "power-off lasts one run");
    FUZZ_CHECK(!m.SavePath.isEmpty() && m.SavePath == m.SavePath.simplified(), "save folder simplified, not empty");
    FUZZ_CHECK(CfgMain::isValidSiteHost(m.SiteHost), "site host valid");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The settings file lives beside the executable, which Qt finds through
    // its application object.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        Cfg probe;
        probe.load(); // makes the profile folder
    }
    QFile file(Cfg::filePath());
    // The open happens inside the check, which works because FUZZ_CHECK evaluates its condition in
    // every build, unlike assert. Truncate keeps the tail of a longer earlier input out of this
    // one.
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "settings file writable");
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    // Closing flushes the buffered bytes, so the load below reads the whole input.
    file.close();

    Cfg first;
    // Holds for malformed bytes too: load must answer 0 whatever the file contains.
    FUZZ_CHECK(first.load() == 0, "load returns 0");
    checkCorrected(first);
    FUZZ_CHECK(first.save() == 0, "save succeeds");

    Cfg second;
    second.load();
    checkCorrected(second);
    FUZZ_CHECK(second.LastPath == first.LastPath, "LastPath written back as loaded");
    FUZZ_CHECK(sameValues(first.main, second.main), "settings load as they were saved");
    return 0;
}
