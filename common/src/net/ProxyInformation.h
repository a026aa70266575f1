#pragma once

#include <string>

// The platform's proxy configuration handed to the fetchers. Systems without
// one (macOS here) never fill the record.
struct ProxyConfig {};

// The process-wide record of the operating system's proxy settings.
class ProxyInformation {
 public:
  ProxyInformation();
  ~ProxyInformation();

  std::string autoConfigUrl;
  std::string manualProxy;
  std::string bypassList;
  // Handed to the legacy Java launcher as "--proxyHost" and "--proxyPort".
  std::string proxyHost;
  std::string proxyPort;
  bool fetched;

  // Per-platform fetchers; they do nothing where the record stays empty.
  void _fetchProxyAutoConfigURL(ProxyConfig& config);
  void _fetchManualProxy(ProxyConfig& config);
  void _fetchProxyBypassList(ProxyConfig& config);

  static ProxyInformation instance;
};
