// The text forms of the user's locale, as the system formats and reads them.
#pragma once

#include "reg_value.h"

namespace vilm::mReg {

// Numbers, amounts and dates formatted the way the system formats them for
// the current user (decimal separator, date and time order), and texts read
// as numbers the same way.
const reg::TextForms& userLocaleForms();

}  // namespace vilm::mReg
