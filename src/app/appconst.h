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
// Path of the start page (the rank-list page) on the music site.
inline constexpr char StartPagePath[] = "/rankList";

} // namespace AppConst

// joinPath of the executable's folder and a name relative to it.
QString appFilePath(const QString &relative);
