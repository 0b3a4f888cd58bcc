// kolvar.exe run by a test as a child process: the program that
// KOLVAR_TEST_KOLVAR names, started with a UTF-16 command line as a Windows
// shell starts it, its outputs caught in files.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kolvar::testing {

// Empty when KOLVAR_TEST_KOLVAR is not set.
std::wstring KolvarProgram();

struct KolvarRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// Runs it with these arguments (each quoted) to its end, with input, which
// must be inheritable, as its standard input; its outputs go to files in
// dir.
KolvarRun RunKolvar(const std::filesystem::path& dir,
                    const std::vector<std::wstring>& arguments, HANDLE input);
// With standard input from a file that holds input.
KolvarRun RunKolvar(const std::filesystem::path& dir,
                    const std::vector<std::wstring>& arguments,
                    const std::string& input = "");

}  // namespace kolvar::testing
