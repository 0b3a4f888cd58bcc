// Reading the [http] table (http_config.h) of a configuration file.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "gateway/http_config.h"

namespace kolvar::gateway {

// Reads the [http] table of file_name, and the token file it names, which
// must be readable by its owner only. Throws ConfigError.
HttpConfig ReadHttpConfig(const toml::table& table,
                          const std::string& file_name);

}  // namespace kolvar::gateway
