// The shortest decimal text that reads back as the same double ("0.1", "1000", "1e-05").
#pragma once

#include <string>

namespace varnel::odds {

std::string number_text(double value);

}  // namespace varnel::odds
