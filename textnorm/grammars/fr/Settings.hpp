#pragma once
// French: number words and the settings of the shared classes.

#include "common/Classes.hpp"

namespace grammarc::fr {

const lang::Spell& spell();
const lang::Settings& settings();

}  // namespace grammarc::fr
