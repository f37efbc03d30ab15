#pragma once
// A process command line. Switch names are stored without their leading
// dashes: "--disable-web-security", "-disable-web-security" and
// "disable-web-security" name the same switch.

#include "cef_base.h"

class CefCommandLine : public virtual CefBaseRefCounted
{
public:
    using ArgumentList = std::vector<CefString>;
    using SwitchMap = std::map<CefString, CefString>;

    static CefRefPtr<CefCommandLine> CreateCommandLine();
    // The command line of this process as the runtime sees it; may be null
    // before CefInitialize or CefExecuteProcess.
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    virtual bool IsValid() = 0;
    virtual bool IsReadOnly() = 0;
    virtual CefRefPtr<CefCommandLine> Copy() = 0;
    virtual void InitFromArgv(int argc, const char *const *argv) = 0;
    // Splits the text like a shell would for plain arguments (blanks
    // separate, double quotes group); nothing is ever executed.
    virtual void InitFromString(const CefString &commandLine) = 0;
    virtual void Reset() = 0;
    virtual void GetArgv(std::vector<CefString> &argv) = 0;
    virtual CefString GetCommandLineString() = 0;
    virtual CefString GetProgram() = 0;
    virtual void SetProgram(const CefString &program) = 0;
    virtual bool HasSwitches() = 0;
    virtual bool HasSwitch(const CefString &name) = 0;
    virtual CefString GetSwitchValue(const CefString &name) = 0;
    virtual void GetSwitches(SwitchMap &switches) = 0;
    virtual void AppendSwitch(const CefString &name) = 0;
    virtual void AppendSwitchWithValue(const CefString &name, const CefString &value) = 0;
    virtual bool HasArguments() = 0;
    virtual void GetArguments(ArgumentList &arguments) = 0;
    virtual void AppendArgument(const CefString &argument) = 0;
};
