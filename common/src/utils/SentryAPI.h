#pragma once

// The crash-reporting interface: severities and categories, event and
// breadcrumb records, the client pointer, the report streams and the client.
#include "utils/SentryClient.h"
#include "utils/SentryEvent.h"
#include "utils/SentryReportClient.h"
#include "utils/SentryStreams.h"
#include "utils/SentryTypes.h"
