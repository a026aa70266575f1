// The entry of launcher_bootstrap_e2e, the program that the end-to-end tests
// run: the shipped start-up flow linked with the test build constants, plus
// two switches that only this test build has, read from the environment:
//   ZELVIK_E2E_NETWORK_INIT=fail       the network library's set-up fails
//   ZELVIK_E2E_NETWORK=absent          the network presence check answers
//                                      "no network"; otherwise it answers
//                                      "present", since the tests' service on
//                                      loopback does not count as a network
//                                      and the machine may have no other.

#include <cstdlib>
#include <string_view>

#include "application/mainOSX.h"
#include "net/NetworkPresence.h"
#include "net/curlwrap.h"

namespace {

bool environmentIs(const char* name, std::string_view value) {
  const char* text = std::getenv(name);
  return text != nullptr && value == text;
}

void applyTestSwitches() {
  if (environmentIs("ZELVIK_E2E_NETWORK_INIT", "fail")) {
    CurlWrap::testing::GlobalHooks hooks = CurlWrap::testing::setGlobalHooks({});
    hooks.globalInit = [](long) { return CURLE_FAILED_INIT; };
    CurlWrap::testing::setGlobalHooks(hooks);
  }
  zelvik::net::testing::setNetworkPresence(!environmentIs("ZELVIK_E2E_NETWORK", "absent"));
}

}  // namespace

int main(int argc, char** argv) {
  applyTestSwitches();
  return bootstrapMain(argc, argv);
}
