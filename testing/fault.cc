#include "testing/fault.h"

#include <cstdlib>

namespace tapetest {

std::string fault_injection_unavailable() {
#ifndef TAPE_FAULTINJECT
  return "faults are injected through LD_PRELOAD, on Linux into programs linked dynamically";
#else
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
  return [setting, asan_options, library] {
#ifdef TAPE_FAULTINJECT
    setenv("LD_PRELOAD", library.c_str(), 1);
    setenv("TAPE_FAULT", setting.c_str(), 1);
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
#endif
  };
}

}  // namespace tapetest
