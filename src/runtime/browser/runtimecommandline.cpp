/*
 * Parses, edits and writes out command lines. Text is first split into words, argv comes already
 * split; the first word becomes the program and addWord sorts the others into switches and plain
 * arguments. The public editing calls change the same lists, and GetArgv turns them back into
 * words. The object's mutex is recursive because the Init methods hold it while they call Reset
 * and the Append methods, which lock it again. The process-wide command line has a lock of its own
 * and is either built on first use or put in place by setGlobal.
 */
#include "runtimecommandline.h"

#include <QCoreApplication>

namespace {
std::mutex g_globalMutex;
CefRefPtr<CefCommandLine> g_global;

// Words without blanks or quotes stay as they are, backslashes included, because splitCommandLine
// takes a backslash outside quotes literally. Others are wrapped and escaped: a "b becomes "a
// \"b". An empty word becomes "", which splits back into an empty word instead of vanishing.
std::string quoted(const std::string &word)
{
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos)
        return word;
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}
} // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine()
{
    return new RuntimeCommandLine;
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    // Without an application object there are no arguments to read, so the result is null and
    // nothing is stored; a later call tries again.
    if (!g_global && QCoreApplication::instance()) {
        CefRefPtr<CefCommandLine> line = new RuntimeCommandLine;
        std::vector<std::string> words;
        for (const QString &arg : QCoreApplication::arguments())
            words.push_back(arg.toStdString());
        // The pointers are taken only after words is complete. Growing that vector could move its
        // strings and leave earlier pointers dangling.
        std::vector<const char *> argv;
        for (const auto &w : words)
            argv.push_back(w.c_str());
        line->InitFromArgv(int(argv.size()), argv.data());
        g_global = line;
    }
    return g_global;
}

void RuntimeCommandLine::setGlobal(CefRefPtr<CefCommandLine> commandLine)
{
    std::lock_guard<std::mutex> lock(g_globalMutex);
    // Callers that already hold the previous command line keep that object; only later calls to
    // GetGlobalCommandLine see the new one.
    g_global = commandLine;
}

std::vector<std::string> RuntimeCommandLine::splitCommandLine(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all. The text app --name="a b" "" gives three
    // words: app, --name=a b and an empty one. Runs of blanks add nothing.
    bool inWord = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            // Inside quotes a backslash is dropped only before a quote or another backslash;
            // before other characters it is kept, so "C:\dir" stays C:\dir.
            if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                word += text[++i];
            } else if (c == '"') {
                inQuotes = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            inQuotes = true;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Stores the last word, which has no blank after it. A quote left open runs to the end of the
    // text and is stored here too.
    if (inWord)
        words.push_back(word);
    return words;
}

// Removes two leading dashes at most, so -x, --x and x all name the same switch.
std::string RuntimeCommandLine::stripDashes(const std::string &name)
{
    std::size_t start = 0;
    while (start < name.size() && start < 2 && name[start] == '-')
        ++start;
    return name.substr(start);
}

// The lists are copied by value, so later changes to either object do not show in the other. Only
// the source needs locking, as nobody else holds the copy yet.
CefRefPtr<CefCommandLine> RuntimeCommandLine::Copy()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CefRefPtr<RuntimeCommandLine> copy = new RuntimeCommandLine;
    copy->m_program = m_program;
    copy->m_switches = m_switches;
    copy->m_arguments = m_arguments;
    copy->m_switchesEnded = m_switchesEnded;
    return copy.get();
}

void RuntimeCommandLine::InitFromArgv(int argc, const char *const *argv)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Reset();
    for (int i = 0; i < argc; ++i) {
        // A null entry counts as an empty word. The first word is the program even if it starts
        // with a dash.
        const std::string word = argv[i] ? argv[i] : "";
        if (i == 0)
            m_program = word;
        else
            addWord(word);
    }
}

void RuntimeCommandLine::InitFromString(const CefString &commandLine)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Reset();
    const auto words = splitCommandLine(commandLine.utf8());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i == 0)
            m_program = words[i];
        else
            addWord(words[i]);
    }
}

void RuntimeCommandLine::addWord(const std::string &word)
{
    // Only the first "--" is a separator and is not stored; a second one falls through and becomes
    // a plain argument.
    if (!m_switchesEnded && word == "--") {
        m_switchesEnded = true;
        return;
    }
    // A single "-" and an empty word are arguments, not switches.
    if (m_switchesEnded || word.size() < 2 || word[0] != '-') {
        m_arguments.push_back(word);
        return;
    }
    const std::string body = stripDashes(word);
    if (body.empty()) {
        m_arguments.push_back(word);
        return;
    }
    // Only the first equals sign splits: --a=b=c gives the switch a with the value b=c. In --a=
    // the value is empty but still counts as given, so GetArgv writes the equals sign again.
    const std::size_t eq = body.find('=');
    if (eq == std::string::npos)
        AppendSwitch(body);
    else
        AppendSwitchWithValue(body.substr(0, eq), body.substr(eq + 1));
}

void RuntimeCommandLine::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_program.clear();
    m_switches.clear();
    m_arguments.clear();
    m_switchesEnded = false;
}

// Writes the program, then the switches, then the arguments, whatever order they came in. The line
// app x --v -- -y comes out as app --v -- x -y; the separator keeps -y from being read as a
// switch.
void RuntimeCommandLine::GetArgv(std::vector<CefString> &argv)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    argv.clear();
    argv.emplace_back(m_program);
    for (const auto &s : m_switches)
        argv.emplace_back("--" + s.name + (s.hasValue ? "=" + s.value : std::string()));
    if (!m_arguments.empty() && m_switchesEnded)
        argv.emplace_back("--");
    for (const auto &a : m_arguments)
        argv.emplace_back(a);
}

CefString RuntimeCommandLine::GetCommandLineString()
{
    std::vector<CefString> argv;
    GetArgv(argv);
    std::string out;
    for (const auto &word : argv) {
        if (!out.empty())
            out += ' ';
        // An empty program is written as "", so the first switch does not slide into its place
        // when the string is parsed again.
        out += quoted(word.utf8());
    }
    return out;
}

CefString RuntimeCommandLine::GetProgram()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_program;
}

void RuntimeCommandLine::SetProgram(const CefString &program)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_program = program.utf8();
}

bool RuntimeCommandLine::HasSwitches()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_switches.empty();
}

// The caller must hold m_mutex. The pointer leads into m_switches and is valid only until that
// vector changes. Names are compared case-sensitively.
const RuntimeCommandLine::Switch *RuntimeCommandLine::findSwitch(const std::string &name) const
{
    const std::string key = stripDashes(name);
    for (const auto &s : m_switches) {
        if (s.name == key)
            return &s;
    }
    return nullptr;
}

bool RuntimeCommandLine::HasSwitch(const CefString &name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return findSwitch(name.utf8()) != nullptr;
}

CefString RuntimeCommandLine::GetSwitchValue(const CefString &name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Switch *s = findSwitch(name.utf8());
    // A missing switch and one without a value both give an empty string; HasSwitch tells them
    // apart.
    return s ? CefString(s->value) : CefString();
}

void RuntimeCommandLine::GetSwitches(SwitchMap &switches)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    switches.clear();
    for (const auto &s : m_switches)
        switches[s.name] = s.value;
}

void RuntimeCommandLine::AppendSwitch(const CefString &name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string key = stripDashes(name.utf8());
    if (key.empty())
        return;
    // A switch already present keeps its value: appending a after --a=1 changes nothing.
    if (findSwitch(key))
        return;
    m_switches.push_back({key, std::string(), false});
}

void RuntimeCommandLine::AppendSwitchWithValue(const CefString &name, const CefString &value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string key = stripDashes(name.utf8());
    if (key.empty())
        return;
    // A repeated switch takes the last value but keeps its first position: --a=1 --b --a=2 ends as
    // --a=2 --b.
    for (auto &s : m_switches) {
        if (s.name == key) {
            s.value = value.utf8();
            s.hasValue = true;
            return;
        }
    }
    m_switches.push_back({key, value.utf8(), true});
}

bool RuntimeCommandLine::HasArguments()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_arguments.empty();
}

void RuntimeCommandLine::GetArguments(ArgumentList &arguments)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    arguments.clear();
    for (const auto &a : m_arguments)
        arguments.emplace_back(a);
}

void RuntimeCommandLine::AppendArgument(const CefString &argument)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The text is stored whole, without splitting it or looking for dashes.
    m_arguments.push_back(argument.utf8());
}
