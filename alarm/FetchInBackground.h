// Runs a fetch on a worker thread while the calling (GUI) thread keeps dispatching its events.
#pragma once

#include "alarm/PageFetcher.h"

// Returns the fetcher's result. While waiting, pending events of the active event loop are
// dispatched (without recursing into a yield that is already running); with no event loop
// it simply waits.
FetchResult fetchInBackground(PageFetcher& fetcher, const wxString& url);
