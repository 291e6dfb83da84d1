#include "testing/fault.h"

#include <cstdlib>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif
#include <filesystem>

#include "testing/launcher.h"

namespace tapetest {

namespace {

// True if the programs start under qemu's user-mode emulator, which hands
// variables named in QEMU_SET_ENV to the program and not to itself.
bool under_qemu() {
  if (kLauncher.empty()) return false;
  return std::filesystem::path(kLauncher[0]).filename().string().starts_with("qemu-");
}

}  // namespace

std::string fault_injection_unavailable() {
#ifndef TAPE_FAULTINJECT
  return "faults are injected through LD_PRELOAD, on Linux into programs linked dynamically";
#else
  if (!kLauncher.empty() && !under_qemu()) {
    return std::string("faults are injected through LD_PRELOAD, which would reach the launcher ") +
           kLauncher[0] + " and not the program";
  }
  return "";
#endif
}

std::function<void()> inject(const fault& f) {
  // Built here, so that the child only has to hand them over.
  const std::string setting = f.call + ":" + std::to_string(f.nth) + ":" +
                              std::to_string(f.error) + ":" + std::to_string(f.pass);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The injector loads ahead of the address sanitizer's runtime, which
  // otherwise refuses to start.
  const std::string asan_options =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
#ifdef TAPE_FAULTINJECT
  const std::string library = TAPE_FAULTINJECT;
#else
  const std::string library;
#endif
  // Under qemu the injector is preloaded into the emulated program; LD_PRELOAD
  // itself would reach qemu, a program of the host.
  const bool qemu = under_qemu();
  const std::string preload_name = qemu ? "QEMU_SET_ENV" : "LD_PRELOAD";
  const std::string preload_value = qemu ? "LD_PRELOAD=" + library : library;
  return [setting, asan_options, preload_name, preload_value] {
#ifdef TAPE_FAULTINJECT
    setenv(preload_name.c_str(), preload_value.c_str(), 1);
    setenv("TAPE_FAULT", setting.c_str(), 1);
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
#endif
  };
}

std::function<void()> limit_file_size(unsigned long bytes) {
  return [bytes] {
#ifndef _WIN32
    // The program meets the limit as it would outside the tests: SIGXFSZ
    // as the system delivers it, whatever this process does with it. Under
    // memcheck, valgrind writes files of its own before the program starts
    // and would die of the signal: there the signal is ignored for it (the
    // other test runs check the program's own handling).
    const char* memcheck = std::getenv("TAPE_MEMCHECK");
    const bool under_valgrind = memcheck != nullptr && *memcheck != '\0';
    std::signal(SIGXFSZ, under_valgrind ? SIG_IGN : SIG_DFL);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
#endif
  };
}

}  // namespace tapetest
