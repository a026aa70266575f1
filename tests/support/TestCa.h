#pragma once

#include <string>

#include "support/TempDir.h"

namespace test_support {

// A certificate authority made with the openssl program for one test run,
// and a server certificate it signed for 127.0.0.1 and localhost (EC P-256
// keys, valid for two days). Failures fail the current test and leave ok()
// false.
class TestCa {
 public:
  // `name` tells two authorities apart in their subjects.
  explicit TestCa(const std::string& name = "Test CA");

  bool ok() const { return ok_; }
  // PEM file of the authority's certificate: the bundle a client trusts.
  const std::string& caFile() const { return caFile_; }
  const std::string& serverCertFile() const { return serverCertFile_; }
  const std::string& serverKeyFile() const { return serverKeyFile_; }
  // Base64 SHA-256 of the server's public key (SubjectPublicKeyInfo DER),
  // the form a "sha256//" pin takes.
  const std::string& serverKeyPin() const { return serverKeyPin_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string caFile_;
  std::string serverCertFile_;
  std::string serverKeyFile_;
  std::string serverKeyPin_;
};

// Standard Base64 with padding.
std::string base64(const std::string& bytes);

}  // namespace test_support
