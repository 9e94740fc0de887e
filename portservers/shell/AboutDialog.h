// The About box of a port-server program: its caption "About " + the program's name, a line with the
// name and version, the maker's notice and an OK button. Built in memory: the programs carry no
// dialog resource of their own.
#pragma once

#include <windows.h>

#include <string>

class CAboutDialog {
  public:
    CAboutDialog(std::wstring programName, std::wstring version)
        : programName_(std::move(programName)), version_(std::move(version)) {}

    // Shows the box modally over `owner`; returns when it is closed.
    void DoModal(HWND owner) const;

    std::wstring Caption() const { return L"About " + programName_; }
    std::wstring VersionLine() const { return programName_ + L" Version " + version_; }
    static const wchar_t* NoticeLine() { return L"Copyright (C) Korvane. All rights reserved."; }

  private:
    std::wstring programName_;
    std::wstring version_;
};
