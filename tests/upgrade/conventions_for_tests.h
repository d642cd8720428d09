// Each system's conventions as the unit tests use them, so that the words
// and the command line of every system are tested on any one. The help is
// a short stand-in: each system's own is shown by its end-to-end tests.
#pragma once

#include "platform/user_conventions.h"

namespace voskel::conventions_for_tests {

inline constexpr UserConventions kLinux{
    .programName = "voskel-upgrade", .lineEnd = "\n", .slashOptions = false, .oneDirectoryOnly = false,
    .checkOption = "--check", .helpOption = "--help", .directoryWord = "directory", .directoriesWord = "directories",
    .help = "Usage: voskel-upgrade [--check] [DIR...]\nmore\n",
    .whereToRun = "run it in the directory that holds voskel.cfg, or name that directory",
    .whereToRunFromWindow = nullptr, .makeWritable = "chmod u+w",
    .makeDirWritable = "chmod u+w", .quote = '\'', .pathSeparator = '/', .namesInCapitals = false};
inline constexpr UserConventions kWindows{
    .programName = "voskel-upgrade", .lineEnd = "\r\n", .slashOptions = true, .oneDirectoryOnly = false,
    .checkOption = "/C", .helpOption = "/?", .directoryWord = "folder", .directoriesWord = "folders",
    .help = "Usage: voskel-upgrade [/C] [FOLDER...]\nmore\n",
    .whereToRun = "run it in the folder that holds voskel.cfg, or name that folder",
    .whereToRunFromWindow = "copy voskel-upgrade.exe into the folder that holds voskel.cfg and open it there, or drop "
                            "that folder onto voskel-upgrade.exe", .makeWritable = "attrib -r",
    .makeDirWritable = nullptr, .quote = '"', .pathSeparator = '\\', .namesInCapitals = false};
inline constexpr UserConventions kDos{
    .programName = "VOSKELUP", .lineEnd = "\n", .slashOptions = true, .oneDirectoryOnly = true,
    .checkOption = "/C", .helpOption = "/?", .directoryWord = "directory", .directoriesWord = "directories",
    .help = "Usage: VOSKELUP [/C] [DIR]\nmore\n",
    .whereToRun = "run it in the directory that holds VOSKEL.CFG, or name that directory",
    .whereToRunFromWindow = nullptr, .makeWritable = "ATTRIB -R", .makeDirWritable = nullptr,
    .quote = '"', .pathSeparator = '\\', .namesInCapitals = true};

}  // namespace voskel::conventions_for_tests
