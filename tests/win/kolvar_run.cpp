/*
 * Runs the program under test as a child process and returns its exit code and the text of both
 * outputs. The overload that takes text saves it in dir and hands an open file to the overload
 * that takes a handle, which does the work. The child writes straight to files, which are read
 * once it has ended, so no pipe can fill up and block it. The folder must exist beforehand, and a
 * second run in it overwrites the first one's files.
 */
#include "kolvar_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/win/win_text.h"

namespace kolvar::testing {

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

HANDLE InheritedFile(const fs::path& path, DWORD access, DWORD creation) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::wstring KolvarProgram() {
  const wchar_t* program = _wgetenv(L"KOLVAR_TEST_KOLVAR");
  return program != nullptr ? program : L"";
}

KolvarRun RunKolvar(const fs::path& dir,
                    const std::vector<std::wstring>& arguments, HANDLE input) {
  const std::wstring program = KolvarProgram();
  const fs::path out_path = dir / L"stdout.txt";
  const fs::path err_path = dir / L"stderr.txt";
  std::wstring command_line = L"\"" + program + L"\"";
  for (const std::wstring& a : arguments) command_line += L" \"" + a + L"\"";

  const HANDLE out = InheritedFile(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = InheritedFile(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  KolvarRun run;
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  const bool started =
      CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                     TRUE, 0, nullptr, nullptr, &startup, &process) != 0;
  // Read before the CloseHandle calls, which could replace the error code.
  const DWORD start_error = GetLastError();
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    ADD_FAILURE() << "cannot start " << WideToUtf8(program) << ": "
                  << SystemErrorText(start_error);
    return run;
  }
  // Far beyond what any of these runs takes: only a program that hangs
  // meets it.
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "kolvar.exe did not end";
  }
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  return run;
}

KolvarRun RunKolvar(const fs::path& dir,
                    const std::vector<std::wstring>& arguments,
                    const std::string& input) {
  const fs::path in_path = dir / L"stdin.txt";
  // The temporary stream closes at the end of this statement, so the whole input is on disk before
  // the file is opened for the child.
  std::ofstream(in_path, std::ios::binary) << input;
  const HANDLE in = InheritedFile(in_path, GENERIC_READ, OPEN_EXISTING);
  KolvarRun run = RunKolvar(dir, arguments, in);
  CloseHandle(in);
  return run;
}

}  // namespace kolvar::testing
