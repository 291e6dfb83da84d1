#include "testing/fault.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "testing/launcher.h"

namespace tapetest {

namespace {

// The name of the launcher's program, or "" without a launcher.
std::string launcher_name() {
  if (kLauncher.empty()) return "";
  return std::filesystem::path(kLauncher[0]).filename().string();
}

// True if the programs start under qemu's user-mode emulator, which hands
// variables named in QEMU_SET_ENV to the program and not to itself.
bool under_qemu() { return launcher_name().starts_with("qemu-"); }

// Why the injector can't reach the programs here, or "".
std::string why_unavailable() {
#ifndef TAPE_FAULTINJECT
  return "faults are injected through LD_PRELOAD, on Linux into programs linked dynamically";
#else
  // valgrind hands LD_PRELOAD on to the program it runs.
  if (!kLauncher.empty() && !under_qemu() && launcher_name() != "valgrind") {
    return std::string("faults are injected through LD_PRELOAD, which would reach the launcher ") +
           kLauncher[0] + " and not the program";
  }
  return "";
#endif
}

}  // namespace

std::string fault_injection_unavailable() {
  const std::string why = why_unavailable();
#ifdef TAPE_REQUIRE_FAULT_INJECTION
  if (!why.empty()) ADD_FAILURE() << "this build promises fault injection, but " << why;
#endif
  return why;
}

namespace {

// inject() with the injector at `library` ("" without one).
std::function<void()> inject_from(const fault& f, const std::string& library) {
  // Built here, so that the child only has to hand them over.
  const std::string setting = f.call + ":" + std::to_string(f.nth) + ":" + std::to_string(f.error) +
                              ":" + std::to_string(f.pass);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The injector loads ahead of the address sanitizer's runtime, which
  // otherwise refuses to start.
  const std::string asan_options =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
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

}  // namespace

std::function<void()> inject(const fault& f) {
#ifdef TAPE_FAULTINJECT
  return inject_from(f, TAPE_FAULTINJECT);
#else
  return inject_from(f, "");
#endif
}

std::function<void()> inject_reachable(const fault& f, const scratch_dir& dir) {
#ifdef TAPE_FAULTINJECT
  // The build folder may be closed to other users (a clone in root's home).
  return inject_from(f, reachable_copy(TAPE_FAULTINJECT, dir).string());
#else
  (void)dir;
  return inject_from(f, "");
#endif
}

}  // namespace tapetest
