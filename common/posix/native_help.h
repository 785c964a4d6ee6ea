// What a native program answers to -h or --help and to -V or --version as its one argument,
// before the program runs (the Windows programs know neither). The build makes these for each
// program from native_help.cpp.in (cmake/NativeHelp.cmake), so its own code defines none of them.
#pragma once

// The texts --help and --version print: how to call the program, what it does, its exit codes
// (and for the two programs their manual page and where to report problems); the program, its
// package and version, the copyright and licence.
extern const char NativeUsage[];
extern const char NativeVersion[];

// The program's name as a Linux user runs it: panefix, panepeek.
extern const char NativeProgramName[];
