// Recognising a running instance of this service: its health endpoint answers on the port.
#pragma once
#include "platform/http_client.h"

namespace fenwa::install {

// True when an instance answers GET http://127.0.0.1:<port>/api/health within 900 ms with status 200 and
// a JSON body whose "status" is "ok" and whose "version" is not empty.
bool InstanceResponding(int port, const platform::HttpClientPtr& client = platform::defaultHttpClient());

}  // namespace fenwa::install
