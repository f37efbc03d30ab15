#pragma once
// Names of the process and of the files and folders beside the executable.

#include <QString>

namespace AppConst {

inline constexpr char ApplicationName[] = "Melodrop";
inline constexpr char OrganizationName[] = "Corvanta";
// Relative to the executable's folder.
inline constexpr char ProfileFolder[] = "profile";
inline constexpr char SettingsFile[] = "profile/Melodrop.cfg";
inline constexpr char TaskCacheFile[] = "profile/taskcache.cfg";
inline constexpr char CacheFolder[] = "cache";
inline constexpr char DataFolder[] = "data";
// Executable that the browser runtime starts for its sub-processes.
#ifdef Q_OS_WIN
inline constexpr char SubprocessExecutable[] = "render.exe";
#else
inline constexpr char SubprocessExecutable[] = "render";
#endif
// The program's version (the project's version in CMake) and the date of
// that release (YYYY-MM-DD).
extern const char Version[];
extern const char ReleaseDate[];
// Path of the start page (the rank-list page) on the music site.
inline constexpr char StartPagePath[] = "/rankList";

} // namespace AppConst

// Where a file or folder named relative to the executable's folder lives:
// beside the executable when that folder is writable (a portable copy);
// otherwise, for an installed program, the user's folders: "profile/..."
// under the configuration folder, "cache" under the cache folder, "data"
// as "Melodrop" in the music folder (anything else stays beside the
// executable).
QString appFilePath(const QString &relative);
QString appFilePathIn(const QString &relative, const QString &executableFolder, bool folderWritable);
