// The Windows side of running a built program: CreateProcess, its standard
// streams redirected to files in a folder of their own.
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace tapetest {

namespace fs = std::filesystem;

namespace {

// `arg` quoted so that the C runtime's command-line parser gives it back
// unchanged: backslashes double only before a quote.
std::string quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// `text` in the system's ANSI code page, from which the child's C runtime
// makes its narrow argv again, byte for byte.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide_size = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), wide_size);
  return wide;
}

// A handle the child inherits: `path` opened for reading or created anew.
HANDLE inheritable(const fs::path& path, bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string console_text(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::string full_output_unavailable() {
  return "an unwritable standard output is made from the POSIX device /dev/full";
}

std::function<void()> full_output() { return nullptr; }

run_result run_program(const fs::path& program, const run_options& options) {
  if (options.in_child) {
    ADD_FAILURE() << "run_options::in_child is for POSIX systems only";
    return {};
  }
  scratch_dir io;  // standard streams live apart from the working folder
  write_file(io / "in", options.input);

  std::string line;
  for (const auto& arg : command_line(program, options.args)) {
    line += (line.empty() ? "" : " ") + quote(arg);
  }
  std::wstring wide_line = widen(line);
  const std::wstring application = fs::path(program).make_preferred().wstring();
  const std::wstring cwd =
      options.cwd.empty() ? fs::current_path().wstring() : options.cwd.wstring();

  HANDLE in = inheritable(io / "in", false);
  HANDLE out = inheritable(io / "out", true);
  HANDLE err = inheritable(io / "err", true);
  run_result result;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "can't open the standard streams in " << io.path();
  } else {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.c_str(), &startup, &process)) {
      ADD_FAILURE() << "CreateProcess failed for " << line << ": error " << GetLastError();
    } else {
      DWORD code = 0;
      if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
          !GetExitCodeProcess(process.hProcess, &code)) {
        ADD_FAILURE() << "can't wait for " << line;
      }
      result.exit_code = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  for (HANDLE h : {in, out, err}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  result.out = read_file(io / "out");
  result.err = read_file(io / "err");
  return result;
}

}  // namespace tapetest
