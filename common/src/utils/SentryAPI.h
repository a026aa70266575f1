#pragma once

// The crash-reporting interface: severities and categories, event and
// breadcrumb records, the client pointer and the report streams.
#include "utils/SentryEvent.h"
#include "utils/SentryReportClient.h"
#include "utils/SentryStreams.h"
#include "utils/SentryTypes.h"
