#pragma once

// The crash-reporting interface: severities and categories, event and
// breadcrumb records, the client pointer, the report streams and the client.
#include "sentry/SentryClient.h"
#include "sentry/SentryEvent.h"
#include "sentry/SentryReportClient.h"
#include "sentry/SentryStreams.h"
#include "sentry/SentryTypes.h"
