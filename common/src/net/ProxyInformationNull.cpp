/*
 * Defines the process-wide record with fetchers that do nothing, so calling them leaves its
 * strings and flag unchanged.
 */
#include "net/ProxyInformation.h"

ProxyInformation ProxyInformation::instance;

ProxyInformation::ProxyInformation() : fetched(false) {}

ProxyInformation::~ProxyInformation() = default;

void ProxyInformation::_fetchProxyAutoConfigURL(ProxyConfig&) {}

void ProxyInformation::_fetchManualProxy(ProxyConfig&) {}

void ProxyInformation::_fetchProxyBypassList(ProxyConfig&) {}
