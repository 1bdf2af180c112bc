// Static defaults for attributes that are optional and computed.
#pragma once

#include <string>

#include "tfprovider/schema.h"

namespace tfprovider::defaults {

Default staticBool(bool value);
Default staticString(std::string value);

}  // namespace tfprovider::defaults
