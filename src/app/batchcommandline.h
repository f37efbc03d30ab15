#pragma once
// The program's command line: without options it opens its windows; with
// --download it downloads the given catalog and song pages without a window
// and ends (see BatchDownload); --help and --version print and end.
//
//   melodrop --download <address>... [--save-folder <dir>] [--max-task <n>] [--quiet] [--verbose]
//   melodrop [<address>...]
//
// Options Qt itself takes (-platform, -style, …) and the browser engine's
// switches people use (--disable-gpu, --proxy-server=…, …) are left to them
// when the windows open; any other option is an error. Web addresses given
// without --download open in tabs. The browser runtime's own sub-processes
// never come here.

#include <QString>
#include <QStringList>

class QCommandLineParser;

class BatchCommandLine
{
public:
    enum Mode {
        WindowMode,   // no option of ours: the windows open
        DownloadMode, // --download
        HelpMode,     // --help: print helpText() and end with 0
        VersionMode,  // --version: print versionText() and end with 0
        ErrorMode,    // wrong arguments: print errorText() and end with 2
    };

    // Reads the arguments, the program's name first (as argv gives them).
    void parse(const QStringList &arguments);

    Mode mode = WindowMode;
    // Pages to download, in the order given: catalog pages (playlist,
    // album, singer, rank list) and song pages, each an http or https
    // address.
    QStringList addresses;
    // The save folder of this run, absolute; empty: the setting's.
    QString saveFolder;
    // Tasks at once for this run; 0: the setting's.
    int maxTask = 0;
    // Only failed songs, errors and the summary are printed.
    bool quiet = false;
    // The program's info lines go to standard error too.
    bool verbose = false;
    // Window mode: web pages to open in tabs, in the order given.
    QStringList openAddresses;

    QString errorText;

    // What --help prints (needs the application object for the program's
    // name).
    static QString helpText();
    static QString versionText();

private:
    static void describe(QCommandLineParser &parser);
    // Window mode: takes the arguments Qt and the engine know and the web
    // addresses; false with errorText for anything else.
    bool parseWindowArguments(const QStringList &arguments);
};
