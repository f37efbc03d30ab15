#pragma once
// A process command line: program, switches (names kept without their
// leading dashes) and plain arguments. "--" ends the switches.

#include "cef_command_line.h"

#include <mutex>

class RuntimeCommandLine : public CefCommandLine
{
public:
    RuntimeCommandLine() = default;

    // Splits text the way a shell splits plain words: blanks separate,
    // double quotes group, a backslash escapes a quote inside quotes.
    static std::vector<std::string> splitCommandLine(const std::string &text);
    // Makes the command line returned by GetGlobalCommandLine.
    static void setGlobal(CefRefPtr<CefCommandLine> commandLine);

    bool IsValid() override { return true; }
    bool IsReadOnly() override { return false; }
    CefRefPtr<CefCommandLine> Copy() override;
    void InitFromArgv(int argc, const char *const *argv) override;
    void InitFromString(const CefString &commandLine) override;
    void Reset() override;
    void GetArgv(std::vector<CefString> &argv) override;
    CefString GetCommandLineString() override;
    CefString GetProgram() override;
    void SetProgram(const CefString &program) override;
    bool HasSwitches() override;
    bool HasSwitch(const CefString &name) override;
    CefString GetSwitchValue(const CefString &name) override;
    void GetSwitches(SwitchMap &switches) override;
    void AppendSwitch(const CefString &name) override;
    void AppendSwitchWithValue(const CefString &name, const CefString &value) override;
    bool HasArguments() override;
    void GetArguments(ArgumentList &arguments) override;
    void AppendArgument(const CefString &argument) override;

private:
    struct Switch
    {
        std::string name;
        std::string value;
        bool hasValue = false;
    };

    static std::string stripDashes(const std::string &name);
    void addWord(const std::string &word);
    const Switch *findSwitch(const std::string &name) const;

    mutable std::recursive_mutex m_mutex;
    std::string m_program;
    std::vector<Switch> m_switches; // in the order they were given
    std::vector<std::string> m_arguments;
    bool m_switchesEnded = false;

    IMPLEMENT_REFCOUNTING(RuntimeCommandLine);
};
