/*
 * Sorts a command line into one of the modes and fills the fields that go with it. parse() runs
 * Qt's parser over the options that describe() registers, and helpText() prints from the same
 * description, so the two stay in step. When none of the program's own options is set,
 * parseWindowArguments() walks the raw arguments by hand instead, because the parser does not know
 * the switches of Qt and the engine. A failure on either path ends in ErrorMode with errorText set
 * and the address lists emptied.
 */
#include "batchcommandline.h"

#include "appconst.h"
#include "cfgmain.h"
#include "pagetype.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

#include <algorithm>

namespace {

// The page an address names, or an error text for it.
QString checkAddress(const QString &address)
{
    // Strict mode refuses a malformed address; QUrl's default tolerant mode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return QStringLiteral("不是网页地址：%1").arg(address);
    if (pageTypeOfUrl(address) == OtherPage)
        return QStringLiteral("不是歌单、专辑、歌手、排行榜或歌曲页面：%1").arg(address);
    // An empty text means the address is accepted; parse() tests for just that.
    return QString();
}

} // namespace

void BatchCommandLine::describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Melodrop：不带参数时打开窗口；带 --download 时不打开窗口，下载给出的歌单、专辑、歌手、排行榜或歌曲页面后结束。\n"
        "退出码：0 全部歌曲下载完成或已经存在，1 有歌曲失败或被中断，2 参数错误或浏览器组件无法启动。"));
    // By default Qt reads "-verbose" as a cluster of short options, and its "v" would ask for the
    // version. This mode reads it as "--verbose".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示这个帮助后结束。")},
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("显示版本后结束。")},
        {QStringLiteral("download"), QStringLiteral("不打开窗口，下载给出的页面（一个或多个地址）。")},
        {QStringLiteral("save-folder"), QStringLiteral("这次运行的存储目录（默认：设置中的存储目录）。"),
         QStringLiteral("dir")},
        {QStringLiteral("max-task"),
         QStringLiteral("同时运行的任务数，%1 到 %2（默认：设置中的任务数）。")
             .arg(CfgMain::MaxTaskFloor)
             .arg(CfgMain::MaxTaskCeiling),
         QStringLiteral("n")},
        {QStringLiteral("quiet"), QStringLiteral("只显示失败的歌曲、错误和总结。")},
        {QStringLiteral("verbose"), QStringLiteral("在标准错误上也显示程序的日志信息（默认只有警告和错误）。")},
    });
    parser.addPositionalArgument(QStringLiteral("address"),
                                 QStringLiteral("页面地址：和 --download 一起时下载，否则在窗口的标签页中打开。"),
                                 QStringLiteral("[address...]"));
}

QString BatchCommandLine::helpText()
{
    QCommandLineParser parser;
    describe(parser);
    return parser.helpText();
}

void BatchCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    describe(parser);

    // Every field goes back to its default first, so an object can parse again without keeping
    // anything from the earlier call.
    mode = WindowMode;
    addresses.clear();
    openAddresses.clear();
    saveFolder.clear();
    maxTask = 0;
    quiet = false;
    verbose = false;
    errorText.clear();

    // parse() reports errors through its result, where process() would end the program itself. The
    // result is looked at only after the test for our own options: "-platform" makes it false
    // although it is welcome in window mode.
    const bool parsed = parser.parse(arguments);
    const QStringList ours{"download", "help", "version", "save-folder", "max-task", "quiet", "verbose"};
    // Drops whatever was already taken, so that an error never leaves half a request behind. quiet
    // and verbose need no reset here, being set only after the last check that can fail.
    auto fail = [this](const QString &text) {
        mode = ErrorMode;
        errorText = text;
        addresses.clear();
        openAddresses.clear();
        saveFolder.clear();
        maxTask = 0;
    };
    if (std::none_of(ours.begin(), ours.end(), [&parser](const QString &name) { return parser.isSet(name); })) {
        // The windows, with what Qt and the engine make of their options.
        if (!parseWindowArguments(arguments))
            fail(errorText);
        return;
    }
    if (!parsed)
        return fail(parser.errorText());
    // Help comes before version, and both come before the address checks, so "--help --download"
    // without an address still shows the help. An unknown option beside them has already been
    // refused above.
    if (parser.isSet(QStringLiteral("help"))) {
        mode = HelpMode;
        return;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        mode = VersionMode;
        return;
    }
    if (!parser.isSet(QStringLiteral("download")))
        return fail(QStringLiteral("--save-folder、--max-task、--quiet 和 --verbose 只能和 --download 一起使用。"));
    addresses = parser.positionalArguments();
    if (addresses.isEmpty())
        return fail(QStringLiteral("--download 需要至少一个页面地址。"));
    // One bad address refuses the whole run, even when the others are fine.
    for (const QString &address : qAsConst(addresses)) {
        const QString error = checkAddress(address);
        if (!error.isEmpty())
            return fail(error);
    }
    if (parser.isSet(QStringLiteral("save-folder"))) {
        const QString folder = parser.value(QStringLiteral("save-folder"));
        if (folder.trimmed().isEmpty())
            return fail(QStringLiteral("--save-folder 需要一个目录。"));
        // A relative folder is resolved against the working directory of this moment: "songs"
        // given in /home/u becomes /home/u/songs, whatever the working directory is later.
        saveFolder = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    }
    if (parser.isSet(QStringLiteral("max-task"))) {
        const QString value = parser.value(QStringLiteral("max-task"));
        bool number = false;
        // Text such as "abc" or "2.5" leaves number false; 0 and 9 are numbers but fall outside
        // the range of 1 to 8.
        const int n = value.toInt(&number);
        if (!number || n < CfgMain::MaxTaskFloor || n > CfgMain::MaxTaskCeiling)
            return fail(QStringLiteral("--max-task 需要 %1 到 %2 之间的数：%3")
                            .arg(CfgMain::MaxTaskFloor)
                            .arg(CfgMain::MaxTaskCeiling)
                            .arg(value));
        maxTask = n;
    }
    quiet = parser.isSet(QStringLiteral("quiet"));
    verbose = parser.isSet(QStringLiteral("verbose"));
    mode = DownloadMode;
}

bool BatchCommandLine::parseWindowArguments(const QStringList &arguments)
{
    // Qt's options, those with a value first (given as the next argument).
    static const QStringList qtWithValue{"platform", "platformpluginpath", "platformtheme", "plugin",
                                         "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                                         "session", "display", "geometry", "style", "stylesheet", "title",
                                         "name", "visual", "ncols", "cmap", "fontengine", "dialogs"};
    static const QStringList qtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    // Switches of the browser engine that people give it for their system.
    static const QStringList engineSwitches{
        "disable-gpu", "disable-gpu-compositing", "disable-software-rasterizer", "ignore-gpu-blocklist",
        "ignore-gpu-blacklist", "no-sandbox", "single-process", "remote-debugging-port", "enable-logging",
        "log-level", "v", "lang", "proxy-server", "proxy-pac-url", "proxy-bypass-list", "no-proxy-server",
        "enable-features", "disable-features", "force-device-scale-factor", "user-agent", "use-gl",
        "disable-web-security", "ignore-certificate-errors"};
    // Index 0 is the program's name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-'))) {
            // One or two dashes are taken off and the value is cut away, so "-style" and
            // "--style=x" both look up "style". hasValue must be read before the cut, which
            // removes the equals sign.
            QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
            const bool hasValue = name.contains(QLatin1Char('='));
            name = name.section(QLatin1Char('='), 0, 0);
            if (qtWithValue.contains(name)) {
                // In "-platform offscreen" the second word has to be skipped, or it would be
                // refused as a bad web address. When the option comes last, the index just runs
                // past the end and the loop stops.
                if (!hasValue)
                    ++i; // its value
                continue;
            }
            // These take a value only after an equals sign: with "--lang de" the "de" would be
            // checked as an address and refused.
            if (qtFlags.contains(name) || engineSwitches.contains(name))
                continue;
            errorText = QStringLiteral("未知的选项：%1").arg(argument);
            return false;
        }
        // Unlike checkAddress(), this does not ask for the page type: any http or https address
        // with a host may open in a tab.
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            || url.host().isEmpty()) {
            errorText = QStringLiteral("不是网页地址：%1").arg(argument);
            return false;
        }
        openAddresses << argument;
    }
    return true;
}

QString BatchCommandLine::versionText()
{
    return QStringLiteral("%1 %2").arg(QLatin1String(AppConst::ApplicationName), QLatin1String(AppConst::Version));
}
