// The model library endpoint: GET /api/models lists the built-in printer profiles, or matches a printer
// name against them when a name is given.
#pragma once
#include "server/router.h"

namespace fenwa::server {

class Server;

void registerModelRoutes(Server& s, Router& r);

}  // namespace fenwa::server
