/*
 * Builds a short-lived certificate authority and a server certificate by running openssl in a
 * temporary directory, then turns the digest of the server's public key into a Base64 pin. Each
 * command reads files that earlier ones wrote, so their order matters. They are chained with &&:
 * the first failure skips the rest and leaves ok_ false.
 */
#include "support/TestCa.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ChildProcess.h"

namespace test_support {

namespace {

// Any status but 0 becomes a test failure. argv needs at least two entries, as the message takes
// the subcommand from argv.at(1), which throws when it is absent.
bool run(const std::vector<std::string>& argv) {
  std::string output;
  const int status = runProgram(argv, &output);
  if (status != 0) {
    ADD_FAILURE() << "openssl " << argv.at(1) << " failed (" << status << "): " << output;
    return false;
  }
  return true;
}

}  // namespace

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Three bytes become four 6-bit values: "Man" is 0x4D616E, split into 19, 22, 5 and 46, hence
  // "TWFu". Writing the bound as size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One byte left fills two characters, its missing bits zero: "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left fill three characters: "Ma" gives "TWE=".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

TestCa::TestCa(const std::string& name) {
  const std::string caKey = dir_.text("ca.key");
  caFile_ = dir_.text("ca.pem");
  serverKeyFile_ = dir_.text("server.key");
  serverCertFile_ = dir_.text("server.pem");
  const std::string csr = dir_.text("server.csr");
  const std::string extensions = dir_.text("server.ext");
  const std::string publicKey = dir_.text("server.pub.der");
  const std::string digest = dir_.text("server.pub.sha256");
  // The signing command reads this file, so it is written first. Clients match an address against
  // the IP entry, not the DNS one.
  dir_.write("server.ext",
             "basicConstraints=critical,CA:FALSE\n"
             "keyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=serverAuth\n"
             "subjectAltName=IP:127.0.0.1,DNS:localhost\n");

  // The -nodes option leaves the private keys unencrypted, so no command stops to ask for a
  // passphrase.
  ok_ = run({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-keyout",
             caKey,
             "-out",
             caFile_,
             "-days",
             "2",
             "-subj",
             "/CN=" + name,
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"}) &&
        run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", serverKeyFile_, "-out", csr, "-subj", "/CN=127.0.0.1"}) &&
        run({"openssl", "x509", "-req", "-in", csr, "-CA", caFile_, "-CAkey", caKey,
             "-CAcreateserial", "-out", serverCertFile_, "-days", "2", "-extfile", extensions}) &&
        run({"openssl", "pkey", "-in", serverKeyFile_, "-pubout", "-outform", "DER", "-out",
             publicKey}) &&
        run({"openssl", "dgst", "-sha256", "-binary", "-out", digest, publicKey});
  if (!ok_) return;
  const std::string hash = dir_.read("server.pub.sha256");
  // A raw SHA-256 digest has 32 bytes, which encode to 44 characters.
  if (hash.size() != 32) {
    ADD_FAILURE() << "unexpected public-key digest size " << hash.size();
    ok_ = false;
    return;
  }
  serverKeyPin_ = base64(hash);
}

}  // namespace test_support
