#pragma once

#include <map>
#include <string>

#include "foundation/tests/TempFolder.h"
#include "platform/db/testing/ScratchDatabase.h"

// Saves the program's configuration file in `home`: a service run of the CSV list in.csv over the table
// "hist" of `database`, with the fake cloud's account and `extra` on top.
void saveCloudListConfiguration(const platform::db::testing::TestServer& server,
                                const std::string& database,
                                const TempFolder& home,
                                const std::map<std::string, std::string>& extra);

// One service tick of the program, started as the service.
void runServiceTick();
