// Static defaults for attributes that are optional and computed.
#pragma once

#include <string>

#include "internal/framework/schema.h"

namespace kelvor::framework::defaults {

Default staticBool(bool value);
Default staticString(std::string value);

}  // namespace kelvor::framework::defaults
